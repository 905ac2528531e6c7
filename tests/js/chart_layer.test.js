// The pure parts of the chart and gauge layer: axis scaling, label steps,
// date labels, zoom arithmetic and gauge angles. TZ is set by ctest.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const load = require("./load_script");
load("chart.js");
load("chart-gauges.js");
load("chart-gauge-templates.js");

test("value axis labels: nice steps inside the range", () => {
	const cases = [
		// min, max, most labels, step, labels
		[40, 60, 10, 2, [40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60]],
		[40, 60, 5, 5, [40, 45, 50, 55, 60]],
		[0, 3000, 8, 500, [0, 500, 1000, 1500, 2000, 2500, 3000]],
		[0, 3000, 3, 1000, [0, 1000, 2000, 3000]],
		[-80, 60, 8, 20, [-80, -60, -40, -20, 0, 20, 40, 60]],
		[0.1, 0.9, 4, 0.2, [0.2, 0.4, 0.6, 0.8]],
		[41.3, 42.1, 10, 0.1, [41.3, 41.4, 41.5, 41.6, 41.7, 41.8, 41.9, 42, 42.1]],
		[5, 5, 10, 0, [5]],                              // empty range: one label
	];
	for (const [min, max, count, step, values] of cases) {
		const r = Tee.valueLabels(min, max, count);
		assert.strictEqual(r.step, step, `${min}..${max}`);
		assert.deepStrictEqual(r.values, values, `${min}..${max}`);
	}
	assert.strictEqual(Tee.stepDecimals(500), 0);
	assert.strictEqual(Tee.stepDecimals(0.2), 1);
	assert.strictEqual(Tee.stepDecimals(0.05), 2);
});

test("date axis labels: clock steps on local multiples", () => {
	const day = new Date(2026, 2, 14).getTime();
	const h = 3600000, m = 60000, s = 1000;
	const cases = [
		// span from local midnight, most labels, step, first label offset, count
		[24 * h - s, 12, 2 * h, 0, 12],
		[24 * h - s, 5, 6 * h, 0, 4],
		[10 * m, 10, m, 0, 11],
		[900, 10, 100, 0, 10],
	];
	for (const [span, count, step, first, n] of cases) {
		const r = Tee.dateLabels(day, day + span, count);
		assert.strictEqual(r.step, step, `${span}`);
		assert.strictEqual(r.values[0] - day, first, `${span}`);
		assert.strictEqual(r.values.length, n, `${span}`);
	}
	// Zoomed far out: still a handful of labels.
	assert.ok(Tee.dateLabels(-1e17, 1e17, 10).values.length <= 11);
	// Labels sit on whole steps even when the range starts between them.
	const r = Tee.dateLabels(day + 7 * m + 13 * s, day + 47 * m, 5);
	assert.strictEqual(r.step, 10 * m);
	assert.deepStrictEqual(r.values.map((t) => (t - day) / m), [10, 20, 30, 40]);
});

test("date label texts go through the date-format script when it is loaded", () => {
	const t = new Date(2026, 2, 14, 9, 5, 3, 250).getTime();
	// Before the script: the browser's own date text.
	assert.strictEqual(Tee.labelText(t, true, "H:M:s", 0), new Date(t).toLocaleString());
	load("tee_date.js");
	const cases = [
		["H:M:s", "9:5:3"],
		["H:M:s:L", "9:5:3:25"],
		["shortDate", "3/14/26"],
	];
	for (const [mask, text] of cases) assert.strictEqual(Tee.labelText(t, true, mask, 0), text, mask);
	assert.strictEqual(Tee.labelText(1e17, true, "H:M:s", 0), "");   // no such date: no text, no throw
	assert.strictEqual(Tee.labelText(2.5, false, "", 1), "2.5");
	assert.strictEqual(Tee.labelText(1500, false, "", 0), "1500");
});

test("zoom and scroll arithmetic", () => {
	const cases = [
		// min, max, around, factor, new range
		[0, 100, 50, 0.5, [25, 75]],
		[0, 100, 0, 0.5, [0, 50]],
		[0, 100, 80, 0.8, [16, 96]],
		[40, 60, 50, 1.25, [37.5, 62.5]],
	];
	for (const [min, max, pos, f, range] of cases) assert.deepStrictEqual(Tee.zoomAround(min, max, pos, f), range);
	// Zoom bounds: not below what doubles tell apart, not past 1000 times the home span.
	const bounds = [
		[0, 100, 100, true], [0, 100000, 100, true], [0, 100001, 100, false],
		[1.7e12, 1.7e12 + 5, 86400000, true], [1.7e12, 1.7e12 + 1, 86400000, false],
		[5, 5, 10, false], [0, 1e-9, 1, true], [0, 1000, 0, true], [0, 1001, 0, false],
	];
	for (const [min, max, home, ok] of bounds) assert.strictEqual(Tee.zoomAllowed(min, max, home), ok, `${min}..${max}`);
	// Pixels to values: a vertical axis runs from the bottom (min) to the top (max).
	assert.strictEqual(Tee.valueAt(40, 60, 400, 0, 200), 50);
	assert.strictEqual(Tee.valueAt(0, 1000, 100, 600, 350), 500);
	assert.strictEqual(Tee.valueAt(7, 7, 100, 100, 350), 7);
	// Dragging 50 px right over a 500 px axis shows a tenth of the span earlier.
	assert.deepStrictEqual(Tee.scrollRange(0, 1000, 50, 500), [-100, 900]);
	assert.deepStrictEqual(Tee.scrollRange(0, 1000, -50, 500), [100, 1100]);
	assert.deepStrictEqual(Tee.scrollRange(0, 1000, 50, 0), [0, 1000]);
});

test("chart zoom: onzoom after wheel and drag zoom, reverse drag resets to the page's ranges", () => {
	const chart = new Tee.Chart(null);
	const line = chart.addSeries(new Tee.Line());
	line.data.values = [1, 2];
	line.data.x = [new Date(0), new Date(86399000)];
	chart.axes.bottom.setMinMax(0, 86399000);
	chart.axes.left.setMinMax(40, 60);
	chart.layout();
	let zooms = 0, resets = 0;
	chart.onzoom = () => zooms++;
	chart.zoom.onreset = () => resets++;
	const r = chart.chartRect;
	chart.wheelZoom(r.x + r.width / 2, r.y + r.height / 2, 0.5);
	assert.strictEqual(zooms, 1);
	assert.ok(Math.abs(chart.axes.bottom.maximum - chart.axes.bottom.minimum - 43199500) < 1);
	chart.rectZoom(r.x, r.y, r.x + r.width / 2, r.y + r.height);
	assert.strictEqual(zooms, 2);
	assert.ok(Math.abs(chart.axes.left.minimum - 45) < 1e-9 && Math.abs(chart.axes.left.maximum - 55) < 1e-9);
	chart.resetZoom();
	assert.strictEqual(resets, 1);
	assert.deepStrictEqual([chart.axes.bottom.minimum, chart.axes.bottom.maximum], [0, 86399000]);
	assert.deepStrictEqual([chart.axes.left.minimum, chart.axes.left.maximum], [40, 60]);
	assert.strictEqual(line.count(), 2);
});

test("gauge angles: clamped to the dial, reversed and empty ranges without NaN", () => {
	const cases = [
		// value, min, max, total degrees, rotation, angle clockwise from 12 o'clock
		[0, 0, 100, 300, 0, 210],
		[50, 0, 100, 300, 0, 0],
		[100, 0, 100, 300, 0, 150],
		[150, 0, 100, 300, 0, 150],           // above the dial: at its end
		[-5, 0, 100, 300, 0, 210],            // below: at its start
		[20, -80, 60, 300, 0, 210 + 300 * 100 / 140],
		[3, 0, 12, 360, 180, 90],             // the clock's 3 o'clock
		[0, 0, 12, 360, 180, 0],
		[50, 60, 40, 300, 0, 0],              // reversed range turned round
		[50, 50, 50, 300, 0, 210],            // empty range: at the start
		[10, NaN, 20, 300, 0, 210 + 150],     // missing minimum: 0
	];
	for (const [v, min, max, total, rot, angle] of cases)
		assert.ok(Math.abs(Tee.gaugeAngle(v, min, max, total, rot) - (angle % 360)) < 1e-9, `${v} on ${min}..${max}`);
	for (const bad of ["---", NaN, undefined, null, ""]) assert.ok(Number.isNaN(Tee.gaugeAngle(bad, 0, 100, 300, 0)), String(bad));
});

test("gauge ticks: step kept, widened when too many, made when missing", () => {
	const cases = [
		// min, max, step, step used, first, last, count
		[40, 65, 5, 5, 40, 65, 6],
		[-80, 60, 10, 10, -80, 60, 15],
		[0, 150, 1, 10, 0, 150, 16],           // 151 ticks: step widened 10 times
		[0, 130, 1, 10, 0, 130, 14],
		[0, 4.8, 0.1, 0.5, 0, 4.5, 10],        // the end between two ticks
		[0, 3000, 500, 500, 0, 3000, 7],
		[0, 100, 0, 10, 0, 100, 11],           // no step: a nice one
		[0, 100, NaN, 10, 0, 100, 11],
		[0, 1e6, 1, 100000, 0, 1e6, 11],
		[60, 40, 5, 5, 40, 60, 5],             // reversed
		[50, 50, 5, 5, 50, 50, 1],
	];
	for (const [min, max, step, used, first, last, n] of cases) {
		const t = Tee.gaugeTicks(min, max, step);
		assert.ok(Math.abs(t.step - used) < 1e-9, `${min}..${max} by ${step}: step ${t.step}`);
		assert.strictEqual(t.values.length, n, `${min}..${max} by ${step}`);
		assert.ok(t.values.length <= 16);
		assert.strictEqual(t.values[0], first);
		assert.ok(Math.abs(t.values[t.values.length - 1] - last) < 1e-9);
	}
});

test("units text shrinks until it clears the labels", () => {
	const width = (px) => 6 * px;   // a 6-letter text of square letters
	const label = (x, y) => ({ x, y, w: 20, h: 12 });
	const cases = [
		// px, min, x, y, boxes, size
		[14, 9, 0, 32, [], 14],
		[14, 9, 0, 32, [label(0, -60)], 14],             // above: no overlap
		[14, 9, 0, 32, [label(-50, 29)], 13],            // 6*13/2 + 10 = 49 <= 50
		[14, 9, 0, 32, [label(-35, 29)], 9],             // never clear: the smallest
		[14, 9, 0, 32, [label(-50, 29), label(60, 32)], 13],
		[14, 9, 0, 32, [label(-45, 29)], 11],            // 6*11/2 + 10 = 43 <= 45
		[14, 9, 0, 0, [label(0, 12)], 12],               // below: (12 + 12) / 2 = 12
		[14, 9, 0, 0, [label(0, 5)], 9],
	];
	for (const [px, min, x, y, boxes, size] of cases)
		assert.strictEqual(Tee.clearingFontPx(width, px, min, x, y, boxes), size, JSON.stringify(boxes));
});

test("the value box moves off the dial's end labels", () => {
	const label = (x, y) => ({ x, y, w: 30, h: 12 });
	// The Solar Watt dial: "0" and "3000" at the bottom ends, the box under the hub.
	const ends = [label(-28, 49), label(28, 49)];
	const cases = [
		// x, y, w, h, boxes, lo, hi, y
		[0, 57, 56, 18, [], 20, 77, 57],                  // nothing in the way: stays
		[0, 57, 56, 18, [label(0, -60)], 20, 77, 57],
		[0, 57, 56, 18, ends, 20, 77, 64],                // below the labels: (12 + 18) / 2 = 15 under 49
		[0, 57, 56, 18, ends, 20, 60, 34],                // no room below: above them
		[0, 57, 56, 18, ends, 50, 60, 57],                // no room at all: where it was
		[0, 57, 20, 18, ends, 20, 77, 57],                // a narrow box passes between them
		[0, 40, 56, 18, ends, 20, 77, 34],                // nearer above than below
	];
	for (const [x, y, w, h, boxes, lo, hi, at] of cases)
		assert.strictEqual(Tee.clearingBoxY(x, y, w, h, boxes, lo, hi), at, `${y} in ${lo}..${hi} ${JSON.stringify(boxes)}`);
});

test("labels along the dial never read upside down", () => {
	const cases = [
		// dial angle, turn
		[0, 0], [45, 45], [90, 90], [91, -89], [150, -30], [180, 0], [210, 30], [269, 89], [270, -90],
		[300, -60], [359, -1], [360, 0], [-30, -30], [510, -30],
	];
	for (const [a, turn] of cases) assert.strictEqual(Tee.uprightTurn(a), turn, String(a));
	for (let a = 0; a < 360; a += 7) assert.ok(Math.abs(Tee.uprightTurn(a)) <= 90, String(a));
});

test("gauge templates and clock set up without a canvas", () => {
	global.document = { getElementById: () => null };
	for (const index of [0, 1, 2, 3, 4, 5, 9]) {
		const g = Tee.gaugeTemplate(index, "none");
		assert.ok(g instanceof Tee.CircularGauge, String(index));
		assert.strictEqual(g.chart.panel.transparent, true);
		assert.strictEqual(g.chart.title.visible, false);
		if (index === 0 || index === 9) assert.deepStrictEqual([g.min, g.max], [0, 100]);
	}
	const clock = new Tee.Clock("none", 1);
	clock.setTime(new Date(2026, 2, 14, 15, 30, 45));
	assert.strictEqual(clock.seconds.value, 9);
	assert.strictEqual(clock.minutes.value, 6.15);
	assert.strictEqual(clock.gauge.value, 3.5);
	assert.strictEqual(clock.gauge.units.text, "15:30:45 ");
	clock.gauge.ampm = true;
	clock.setTime(new Date(2026, 2, 14, 0, 5, 9));
	assert.strictEqual(clock.gauge.units.text, "12:05:09 AM");
	assert.strictEqual(clock.gauge.labelText(0), "12");
	delete global.document;
});
