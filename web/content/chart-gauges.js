/*
 * Brackenmoor chart layer, gauges: Tee.CircularGauge, a dial with a main
 * hand, extra hands, ticks, labels, a coloured tick band and a units text.
 * Needs chart.js loaded first.
 */
"use strict";

(function (Tee) {
	var Format = Tee.Format;

	// ---- Pure helpers (tested under node) ----

	// The dial's range as two finite numbers, low first: a missing bound
	// takes the other, a reversed range is turned round.
	Tee.gaugeRange = function (min, max) {
		var lo = Number(min), hi = Number(max);
		if (!isFinite(lo)) lo = isFinite(hi) ? Math.min(0, hi) : 0;
		if (!isFinite(hi)) hi = lo;
		return hi < lo ? [hi, lo] : [lo, hi];
	};

	// Where a value stands on the dial, in degrees clockwise from 12 o'clock
	// (0 to 360). The dial spans `total` degrees with its gap at the bottom,
	// turned by `rotation`; values outside the range stand at its ends.
	// NaN for a value that is not a number.
	Tee.gaugeAngle = function (value, min, max, total, rotation) {
		var v = typeof value === "number" ? value : Number(value);
		if (value === null || value === "" || !isFinite(v)) return NaN;
		var r = Tee.gaugeRange(min, max);
		var fraction = r[1] > r[0] ? Math.min(1, Math.max(0, (v - r[0]) / (r[1] - r[0]))) : 0;
		var a = 180 + (360 - total) / 2 + (rotation || 0) + fraction * total;
		return ((a % 360) + 360) % 360;
	};

	// The major tick values from min to max by step, at most maxTicks of
	// them (16 unless given): a step that would give more is widened 2, 5,
	// 10, 20 ... times, so that a round step stays round.
	Tee.gaugeTicks = function (min, max, step, maxTicks) {
		var r = Tee.gaugeRange(min, max), span = r[1] - r[0];
		maxTicks = maxTicks || 16;
		step = Number(step);
		if (!(step > 0) || !isFinite(step)) step = span > 0 ? Tee.niceStep(span, 10) : 1;
		var n = Math.floor(span / step + 1e-9) + 1;
		if (n > maxTicks) step *= Tee.niceStep(span / step, maxTicks - 1);
		n = Math.floor(span / step + 1e-9) + 1;
		var values = [];
		for (var k = 0; k < n; k++) values.push(Number((r[0] + k * step).toFixed(10)));
		return { step: step, values: values };
	};

	// Whether a box w x h centred at (x, y) overlaps none of the boxes
	// ({x, y, w, h}, centred); boxes that only touch do not overlap.
	function clearsBoxes(x, y, w, h, boxes) {
		for (var i = 0; i < boxes.length; i++) {
			var b = boxes[i];
			if (Math.abs(b.x - x) * 2 < b.w + w && Math.abs(b.y - y) * 2 < b.h + h) return false;
		}
		return true;
	}

	// The font size at which a text centred at (x, y) clears every box
	// ({x, y, w, h}, centred): from px down to minPx, one pixel at a time;
	// minPx when none clears. width(px) measures the text at that size.
	Tee.clearingFontPx = function (width, px, minPx, x, y, boxes) {
		for (; px > minPx; px--)
			if (clearsBoxes(x, y, width(px), px, boxes)) return px;
		return minPx;
	};

	// The height at which a box w x h centred at (x, y) clears every label
	// box: y itself, else the nearest height between lo and hi (looking
	// below first at equal distance); y when none clears.
	Tee.clearingBoxY = function (x, y, w, h, boxes, lo, hi) {
		for (var d = 0; y + d <= hi || y - d >= lo; d++) {
			if (y + d <= hi && y + d >= lo && clearsBoxes(x, y + d, w, h, boxes)) return y + d;
			if (d > 0 && y - d >= lo && y - d <= hi && clearsBoxes(x, y - d, w, h, boxes)) return y - d;
		}
		return y;
	};

	// The turn, in degrees clockwise, of a label written along the dial at a
	// dial angle (degrees clockwise from 12 o'clock): the text runs across
	// the radius and its top faces outwards on the upper half, inwards on the
	// lower half, so that no label reads upside down.
	Tee.uprightTurn = function (degrees) {
		var a = ((degrees % 360) + 360) % 360;
		if (a > 90 && a < 270) return a - 180;
		return a >= 270 ? a - 360 : a;
	};

	var kFontSize = /(\d+(?:\.\d+)?)px/;

	function fontPx(style) {
		var m = kFontSize.exec(style);
		return m ? parseFloat(m[1]) : 12;
	}

	function withFontPx(style, px) { return style.replace(kFontSize, px + "px"); }

	// ---- The gauge ----

	function Hand(length, size, fill) {
		this.value = 0;
		this.visible = true;
		this.size = size;
		this.length = length;               // percent of the radius
		this.format = new Format(fill, "");
		this.back = { length: 12 };         // tail, percent of the radius
		this.pointer = { visible: false, size: 4, format: new Format(fill, "") };
	}

	function CircularGauge() {
		Tee.Series.call(this);
		this.useAxes = false;
		this.min = 0;
		this.max = 100;
		this.step = 0;
		this.value = 0;
		this.decimals = 1;
		this.angle = 300;                   // degrees the dial spans
		this.rotation = 0;
		this.shape = "circle";              // "circle", "segment" or "rect"
		this.inverted = false;
		this.dragging = true;
		this.bounds = null;                 // fixed box inside the chart, else the whole chart

		this.format = new Format("white", "");
		this.format.gradient.visible = true;
		this.format.gradient.colors = ["white", "#D8D8D8"];
		this.format.gradient.direction = "radial";
		this.back = { visible: true, format: new Format("#909090", "") };
		this.back.format.gradient.visible = true;
		this.back.format.gradient.colors = ["#F0F0F0", "#707070"];
		this.bevel = { visible: true, size: 3, format: new Format("", "#A0A0A0") };
		this.outer = { visible: true, format: new Format("", "#606060") };

		this.ticks = { visible: true, outside: true, length: 9, shape: "line", format: new Format("#404040", "#404040") };
		this.minor = { visible: true, count: 4, length: 5, shape: "line", format: new Format("#707070", "#707070") };
		this.ticksBack = { visible: true, radius: 10, ranges: [], format: new Format("#E8E8E8", "") };
		this.ticksBack.format.gradient.colors = ["#F4F4F4", "#C8C8C8"];
		this.minorBack = { visible: true };

		this.labels = { visible: true, rotateText: false, format: new Format() };
		this.labels.format.font.style = "12px Tahoma";
		this.labels.format.font.fill = "#202020";

		this.hand = new Hand(72, 4, "#303030");
		this.hands = [];
		this.center = { visible: true, size: 8, location: { x: 0, y: 0 }, transparency: 0,
			format: new Format("#404040", ""), top: { visible: true, size: 50, format: new Format("#A0A0A0", "") } };
		this.center.format.gradient.colors = ["#808080", "#202020"];
		this.center.top.format.gradient.colors = ["white", "#606060"];

		this.units = { text: "", visible: true, custom: false, location: { x: 0, y: 32 }, format: new Format() };
		this.units.format.font.style = "14px Tahoma";
		this.units.format.font.fill = "#202020";

		this.marks.visible = true;
		this.marks.location = { x: 0, y: 62 };
		this.marks.transparent = false;
		this.marks.format = new Format("rgba(255,255,255,0.85)", "#909090");
		this.marks.format.font.style = "13px Tahoma";
	}
	CircularGauge.prototype = Object.create(Tee.Series.prototype);
	CircularGauge.prototype.constructor = CircularGauge;

	CircularGauge.prototype.count = function () {
		return 1;
	};

	// An extra hand with its own value, drawn over the main one.
	CircularGauge.prototype.addHand = function () {
		var h = new Hand(this.hand.length, 2, "rgba(200,30,30,0.85)");
		this.hands.push(h);
		return h;
	};

	CircularGauge.prototype.labelText = function (value, step) {
		return value.toFixed(Tee.stepDecimals(step));
	};

	CircularGauge.prototype.angleOf = function (value) {
		var a = Tee.gaugeAngle(value, this.min, this.max, this.angle, this.rotation);
		if (this.inverted && isFinite(a)) {
			var start = 180 + (360 - this.angle) / 2 + this.rotation;
			a = ((2 * start + this.angle - a) % 360 + 360) % 360;
		}
		return a;
	};

	// Canvas angle (radians from the x axis) of a dial angle.
	function rad(degrees) {
		return (degrees - 90) * Math.PI / 180;
	}

	function pointAt(cx, cy, r, degrees) {
		var a = rad(degrees);
		return { x: cx + r * Math.cos(a), y: cy + r * Math.sin(a) };
	}

	// Centre and radius inside the box: a full dial is centred; a dial that
	// spans less than a circle ("segment", or up to 180 degrees) sits as low
	// as its lowest point allows.
	CircularGauge.prototype.geometry = function () {
		var b = this.bounds || this.chart.bounds;
		var pad = 6;
		var radius = Math.max(4, Math.min(b.width, b.height) / 2 - pad);
		var cx = b.x + b.width / 2, cy = b.y + b.height / 2;
		var segment = this.shape === "segment" || this.angle <= 180;
		if (segment && this.center.location.y) {
			// A pivot placed by percent of the box's height, the dial above it.
			cy = b.y + b.height * this.center.location.y / 100;
			radius = Math.max(4, Math.min(b.width / 2 - pad, cy - b.y - pad));
		} else if (segment) {
			var below = Math.max(0.2, -Math.cos(this.angle / 2 * Math.PI / 180));
			radius = Math.max(4, Math.min(b.width / 2 - pad, (b.height - 2 * pad) / (1 + below)));
			cy = b.y + pad + radius;
		} else {
			cy += this.center.location.y * radius / 100;
		}
		cx += this.center.location.x * radius / 100;
		return { cx: cx, cy: cy, r: radius, box: b, segment: segment };
	};

	// The outline of the dial: a circle, or for a segment a fan a little
	// wider than the scale with a round hub.
	CircularGauge.prototype.dialPath = function (ctx, g, r) {
		ctx.beginPath();
		if (g.segment && this.shape !== "rect") {
			var a0 = 180 + (360 - this.angle) / 2 + this.rotation - 8, a1 = a0 + this.angle + 16;
			ctx.arc(g.cx, g.cy, r, rad(a0), rad(a1));
			ctx.arc(g.cx, g.cy, r * 0.2, rad(a1), rad(a0), false);
			ctx.closePath();
		} else if (this.shape === "rect") {
			ctx.rect(g.box.x + 2, g.box.y + 2, g.box.width - 4, g.box.height - 4);
		} else {
			ctx.arc(g.cx, g.cy, r, 0, 2 * Math.PI);
		}
	};

	CircularGauge.prototype.drawFace = function (ctx, g) {
		var cx = g.cx, cy = g.cy, r = g.r;
		if (this.back.visible) {
			var box = this.shape === "rect" ? g.box : { x: cx - r, y: cy - r, width: 2 * r, height: 2 * r };
			ctx.fillStyle = Tee.fillStyle(ctx, this.back.format, box.x, box.y, box.width, box.height);
			this.dialPath(ctx, g, r);
			ctx.fill();
		}
		var face = r * (this.back.visible ? 0.92 : 1);
		if (this.format.visible !== false) {
			ctx.fillStyle = this.shape === "rect"
				? Tee.fillStyle(ctx, this.format, g.box.x, g.box.y, g.box.width, g.box.height) || "white"
				: Tee.fillStyle(ctx, this.format, cx - face, cy - face, 2 * face, 2 * face) || "white";
			if (this.shape === "rect") {
				ctx.beginPath();
				ctx.rect(g.box.x + 6, g.box.y + 6, g.box.width - 12, g.box.height - 12);
			} else {
				this.dialPath(ctx, g, face);
			}
			ctx.fill();
		}
		if (this.bevel.visible && this.shape !== "rect") {
			Tee.applyStroke(ctx, this.bevel.format.stroke);
			ctx.lineWidth = this.bevel.size;
			this.dialPath(ctx, g, face);
			ctx.stroke();
		}
		return face;
	};

	CircularGauge.prototype.drawBand = function (ctx, cx, cy, inner, outer, lo, hi) {
		var start = this.angleOf(lo), span = this.angle, tb = this.ticksBack, i;
		var a0 = 180 + (360 - this.angle) / 2 + this.rotation;
		ctx.lineWidth = outer - inner;
		var mid = (inner + outer) / 2;
		var g = tb.format.gradient;
		if (g.visible && g.colors.length > 1 && ctx.createConicGradient) {
			var grad = ctx.createConicGradient(rad(a0), cx, cy);
			for (i = 0; i < g.colors.length; i++) grad.addColorStop((span / 360) * i / (g.colors.length - 1), g.colors[i]);
			ctx.strokeStyle = grad;
		} else {
			ctx.strokeStyle = tb.format.fill || g.colors[0];
		}
		ctx.beginPath();
		ctx.arc(cx, cy, mid, rad(a0), rad(a0 + span));
		ctx.stroke();
		// Colour ranges: each from its value to the next range's value (or the end).
		var ranges = (tb.ranges || []).slice().sort(function (p, q) { return Number(p.value) - Number(q.value); });
		for (i = 0; i < ranges.length; i++) {
			var from = Math.max(lo, Number(ranges[i].value));
			var to = i + 1 < ranges.length ? Math.min(hi, Number(ranges[i + 1].value)) : hi;
			if (!(to > from)) continue;
			var s = this.angleOf(from), e = this.angleOf(to);
			if (e < s) e += 360;
			if (this.inverted) { var t = s; s = e - 360; e = t; if (e < s) e += 360; }
			ctx.strokeStyle = ranges[i].fill || ranges[i].color || ranges[i].format && ranges[i].format.fill || "gray";
			ctx.beginPath();
			ctx.arc(cx, cy, mid, rad(s), rad(e));
			ctx.stroke();
		}
		return start;
	};

	CircularGauge.prototype.drawTick = function (ctx, cx, cy, r0, r1, degrees, tick) {
		var p = pointAt(cx, cy, r0, degrees), q = pointAt(cx, cy, r1, degrees);
		if (tick.shape === "ellipse" || tick.shape === "triangle") {
			var m = pointAt(cx, cy, (r0 + r1) / 2, degrees), w = Math.max(1.5, Math.abs(r1 - r0) / 2);
			ctx.fillStyle = tick.format.fill;
			ctx.beginPath();
			if (tick.shape === "ellipse") ctx.arc(m.x, m.y, w * 0.7, 0, 2 * Math.PI);
			else {
				var l = pointAt(cx, cy, r0, degrees - 2), rr = pointAt(cx, cy, r0, degrees + 2);
				ctx.moveTo(l.x, l.y); ctx.lineTo(q.x, q.y); ctx.lineTo(rr.x, rr.y); ctx.closePath();
			}
			ctx.fill();
			if (tick.format.stroke.fill) { Tee.applyStroke(ctx, tick.format.stroke); ctx.stroke(); }
			return;
		}
		Tee.applyStroke(ctx, tick.format.stroke);
		ctx.strokeStyle = tick.format.stroke.fill || tick.format.fill;
		ctx.beginPath();
		ctx.moveTo(p.x, p.y);
		ctx.lineTo(q.x, q.y);
		ctx.stroke();
	};

	// Returns the boxes of the labels drawn, where the units text must not go.
	CircularGauge.prototype.drawScale = function (ctx, cx, cy, face) {
		var range = Tee.gaugeRange(this.min, this.max), list = Tee.gaugeTicks(range[0], range[1], this.step);
		var bandOuter = face * 0.86, bandInner = bandOuter - face * this.ticksBack.radius / 100;
		if (this.ticksBack.visible) this.drawBand(ctx, cx, cy, bandInner, bandOuter, range[0], range[1]);
		var tickLen = face * this.ticks.length / 100, minorLen = face * this.minor.length / 100;
		var r0 = this.ticks.outside ? bandOuter : bandInner - tickLen;
		var labelR = (this.ticks.outside ? bandInner : bandInner - tickLen) - face * 0.1;
		var labelPx = fontPx(this.labels.format.font.style);
		ctx.save();
		ctx.font = this.labels.format.font.style;
		var boxes = [];
		for (var i = 0; i < list.values.length; i++) {
			var v = list.values[i], a = this.angleOf(v);
			if (this.ticks.visible) this.drawTick(ctx, cx, cy, r0, r0 + tickLen, a, this.ticks);
			if (this.minor.visible && this.minor.count > 0 && i + 1 < list.values.length) {
				for (var k = 1; k <= this.minor.count; k++) {
					var mv = v + k * list.step / (this.minor.count + 1);
					var ma = this.angleOf(mv);
					var m0 = this.ticks.outside ? bandOuter : bandInner - minorLen;
					this.drawTick(ctx, cx, cy, m0, m0 + minorLen, ma, this.minor);
				}
			}
			if (this.labels.visible && !(this.angle >= 360 && i === list.values.length - 1 && list.values.length > 1 &&
				Tee.gaugeAngle(v, range[0], range[1], this.angle, this.rotation) === Tee.gaugeAngle(range[0], range[0], range[1], this.angle, this.rotation))) {
				var p = pointAt(cx, cy, labelR, a);
				var color = this.labels.format.font.color || this.labels.format.font.fill;
				var text = this.labelText(v, list.step), w = ctx.measureText(text).width;
				// A turned label is boxed by its larger side.
				var side = this.labels.rotateText ? Math.max(w, labelPx) : 0;
				boxes.push({ x: p.x, y: p.y, w: side || w, h: side || labelPx });
				Tee.drawText(ctx, text, p.x, p.y, this.labels.format, color, "center", "middle",
					this.labels.rotateText ? Tee.uprightTurn(a) * Math.PI / 180 : 0);
			}
		}
		ctx.restore();
		return boxes;
	};

	CircularGauge.prototype.drawHand = function (ctx, cx, cy, face, hand, value) {
		var a = this.angleOf(value);
		if (!isFinite(a) || !hand.visible) return;
		var tip = pointAt(cx, cy, face * hand.length / 100, a);
		var tail = pointAt(cx, cy, -face * (hand.back ? hand.back.length : 0) / 100, a);
		var f = hand.format;
		ctx.save();
		ctx.lineCap = f.stroke.cap === "round" ? "round" : "butt";
		if (f.gradient.visible && f.gradient.colors.length) {
			var grad = ctx.createLinearGradient(tail.x, tail.y, tip.x, tip.y);
			grad.addColorStop(0, f.fill || f.gradient.colors[0]);
			grad.addColorStop(1, f.gradient.colors[f.gradient.colors.length - 1]);
			ctx.strokeStyle = grad;
		} else {
			ctx.strokeStyle = f.fill || "black";
		}
		// A stroke without its own colour widens the hand in the hand's colour.
		var width = f.stroke.fill ? Math.max(1, hand.size) + f.stroke.size : Math.max(1, hand.size, f.stroke.size);
		if (f.stroke.fill && f.stroke.size > 0) {
			ctx.save();
			ctx.strokeStyle = f.stroke.fill;
			ctx.lineWidth = width + f.stroke.size;
			ctx.beginPath(); ctx.moveTo(tail.x, tail.y); ctx.lineTo(tip.x, tip.y); ctx.stroke();
			ctx.restore();
		}
		ctx.lineWidth = width;
		ctx.beginPath();
		ctx.moveTo(tail.x, tail.y);
		ctx.lineTo(tip.x, tip.y);
		ctx.stroke();
		if (hand.pointer && hand.pointer.visible) {
			var pf = hand.pointer.format;
			ctx.fillStyle = pf.fill || ctx.strokeStyle;
			ctx.beginPath();
			ctx.arc(tip.x, tip.y, hand.pointer.size, 0, 2 * Math.PI);
			ctx.fill();
			if (pf.stroke.fill) { Tee.applyStroke(ctx, pf.stroke); ctx.stroke(); }
		}
		ctx.restore();
	};

	CircularGauge.prototype.drawText = function (ctx, cx, cy, face, labelBoxes) {
		var u = this.units;
		if (u.visible && u.text) {
			var color = u.format.font.color || u.format.font.fill;
			var ux = cx + u.location.x * face / 100, uy = cy + u.location.y * face / 100;
			// A long units text shrinks rather than run over the labels.
			var style = u.format.font.style, px = fontPx(style);
			var fit = Tee.clearingFontPx(function (size) {
				ctx.font = withFontPx(style, size);
				return ctx.measureText(u.text).width;
			}, px, Math.min(px, 9), ux, uy, labelBoxes);
			var format = u.format;
			if (fit !== px) {
				format = Object.create(u.format);
				format.font = Object.create(u.format.font);
				format.font.style = withFontPx(style, fit);
			}
			Tee.drawText(ctx, u.text, ux, uy, format, color);
		}
		var m = this.marks, v = typeof this.value === "number" ? this.value : Number(this.value);
		if (m.visible && this.value !== null && this.value !== "" && isFinite(v)) {
			var text = v.toFixed(Math.max(0, Math.min(10, this.decimals | 0)));
			var x = cx + m.location.x * face / 100, y = cy + m.location.y * face / 100;
			ctx.font = m.format.font.style;
			var w = ctx.measureText(text).width + 10, h = 18;
			// The value box moves off the scale's labels (the dial's end labels
			// stand beside it at the bottom), staying inside the face and off
			// the hub.
			var hub = this.center.visible ? face * this.center.size / 100 : 0;
			var lo = y < cy ? cy - face + h / 2 : cy + hub + h / 2, hi = y < cy ? cy - hub - h / 2 : cy + face - h / 2;
			y = Tee.clearingBoxY(x, y, w, h, labelBoxes, lo, hi);
			if (!m.transparent) {
				ctx.fillStyle = m.format.fill;
				ctx.fillRect(x - w / 2, y - h / 2, w, h);
				if (m.format.stroke.fill) { Tee.applyStroke(ctx, m.format.stroke); ctx.strokeRect(x - w / 2, y - h / 2, w, h); }
			}
			Tee.drawText(ctx, text, x, y, m.format, m.format.font.color || m.format.font.fill);
		}
	};

	CircularGauge.prototype.drawCenter = function (ctx, cx, cy, face) {
		var c = this.center;
		if (!c.visible) return;
		var r = face * c.size / 100;
		ctx.save();
		ctx.globalAlpha = 1 - (c.transparency || 0);
		ctx.fillStyle = Tee.fillStyle(ctx, c.format, cx - r, cy - r, 2 * r, 2 * r) || "#404040";
		ctx.beginPath(); ctx.arc(cx, cy, r, 0, 2 * Math.PI); ctx.fill();
		if (c.top && c.top.visible) {
			var t = r * c.top.size / 100;
			ctx.fillStyle = Tee.fillStyle(ctx, c.top.format, cx - t, cy - t, 2 * t, 2 * t) || "#A0A0A0";
			ctx.beginPath(); ctx.arc(cx, cy, t, 0, 2 * Math.PI); ctx.fill();
		}
		ctx.restore();
	};

	CircularGauge.prototype.draw = function (ctx) {
		var g = this.geometry();
		ctx.save();
		var face = this.drawFace(ctx, g);
		this.drawText(ctx, g.cx, g.cy, face, this.drawScale(ctx, g.cx, g.cy, face));
		for (var i = 0; i < this.hands.length; i++) this.drawHand(ctx, g.cx, g.cy, face, this.hands[i], this.hands[i].value);
		this.drawHand(ctx, g.cx, g.cy, face, this.hand, this.value);
		this.drawCenter(ctx, g.cx, g.cy, face);
		ctx.restore();
	};

	// Gradient colours of the centre are used only when its gradient is on.
	CircularGauge.prototype.colorOf = function () {
		return this.hand.format.fill;
	};

	Tee.CircularGauge = CircularGauge;
	Tee.Hand = Hand;
})(Tee);
