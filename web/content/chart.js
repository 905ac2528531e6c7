/*
 * Brackenmoor chart layer: a small line chart on a 2D canvas for the
 * chart and history pages. It keeps the names the pages use (Tee.Chart,
 * Tee.Line, axes, title, legend, zoom, scroll) and nothing more.
 */
"use strict";

var Tee = (function () {
	var Tee = {};

	// ---- Pure helpers (tested under node) ----

	// A "nice" step (1, 2 or 5 times a power of ten) so that span / step
	// gives at most maxCount steps.
	Tee.niceStep = function (span, maxCount) {
		if (!(span > 0) || !(maxCount >= 1)) return 1;
		var raw = span / maxCount;
		var power = Math.pow(10, Math.floor(Math.log(raw) / Math.LN10));
		var steps = [1, 2, 5, 10];
		for (var i = 0; i < steps.length; i++)
			if (steps[i] * power >= raw * (1 - 1e-9)) return steps[i] * power;
		return 10 * power;
	};

	// Decimals needed to write multiples of step without noise.
	Tee.stepDecimals = function (step) {
		for (var d = 0; d < 10; d++)
			if (Math.abs(Math.round(step * Math.pow(10, d)) - step * Math.pow(10, d)) < 1e-6) return d;
		return 10;
	};

	// Label values of a value axis: multiples of a nice step inside min..max.
	Tee.valueLabels = function (min, max, maxCount) {
		if (!(max > min)) return { step: 0, values: isFinite(min) ? [min] : [] };
		var step = Tee.niceStep(max - min, maxCount);
		var values = [];
		var first = Math.ceil(min / step - 1e-9);
		for (var k = first; k * step <= max + step * 1e-9; k++) values.push(Number((k * step).toFixed(10)));
		return { step: step, values: values };
	};

	var SECOND = 1000, MINUTE = 60 * SECOND, HOUR = 60 * MINUTE, DAY = 24 * HOUR;
	Tee.dateSteps = [1, 2, 5, 10, 20, 50, 100, 200, 500, SECOND, 2 * SECOND, 5 * SECOND, 10 * SECOND,
		15 * SECOND, 30 * SECOND, MINUTE, 2 * MINUTE, 5 * MINUTE, 10 * MINUTE, 15 * MINUTE, 30 * MINUTE,
		HOUR, 2 * HOUR, 3 * HOUR, 6 * HOUR, 12 * HOUR, DAY, 2 * DAY, 7 * DAY, 14 * DAY, 30 * DAY, 365 * DAY];

	// Label times of a date axis: the smallest clock step that gives at most
	// maxCount labels, placed on local-time multiples of that step.
	Tee.dateLabels = function (min, max, maxCount) {
		if (!(max > min)) return { step: 0, values: isFinite(min) ? [min] : [] };
		var step = 0;
		for (var i = 0; i < Tee.dateSteps.length; i++)
			if ((max - min) / Tee.dateSteps[i] <= maxCount) { step = Tee.dateSteps[i]; break; }
		// Spans beyond the table (zoomed far out) take a plain round step.
		if (!step) step = Tee.niceStep(max - min, maxCount);
		// Align to local midnight so that hours read 0, 3, 6 ... in any zone.
		var offset = new Date(min).getTimezoneOffset() * MINUTE;
		var first = Math.ceil((min - offset) / step) * step + offset;
		var values = [];
		for (var t = first; t <= max; t += step) values.push(t);
		return { step: step, values: values };
	};

	// The text of an axis label. Dates go through Date.prototype.format when
	// the date-format script is loaded, else the browser's own date text.
	Tee.labelText = function (value, isDate, dateFormat, decimals) {
		if (isDate) {
			var d = new Date(value);
			if (isNaN(d.getTime())) return "";   // outside the dates a browser can write
			return typeof d.format === "function" ? d.format(dateFormat) : d.toLocaleString();
		}
		return Number(value).toFixed(decimals);
	};

	// Zoom arithmetic: a range scaled by factor around value pos.
	Tee.zoomAround = function (min, max, pos, factor) {
		return [pos - (pos - min) * factor, pos + (max - pos) * factor];
	};

	// Whether a zoomed range is still worth drawing: wider than the doubles
	// can tell apart near its values, and at most 1000 times the axis's
	// home span.
	Tee.zoomAllowed = function (min, max, homeSpan) {
		var span = max - min, scale = Math.max(1, Math.abs(min), Math.abs(max));
		return span > scale * 1e-12 && span <= 1000 * (homeSpan > 0 ? homeSpan : 1);
	};

	// The value at pixel p of an axis drawn from p0 (min) to p1 (max).
	Tee.valueAt = function (min, max, p0, p1, p) {
		return p1 === p0 ? min : min + (p - p0) * (max - min) / (p1 - p0);
	};

	// A range moved by a drag of delta pixels along an axis of length pixels
	// (drag to the right shows earlier values).
	Tee.scrollRange = function (min, max, delta, length) {
		var shift = length > 0 ? delta * (max - min) / length : 0;
		return [min - shift, max - shift];
	};

	// ---- Formats ----

	function Gradient(colors) {
		this.visible = false;
		this.colors = colors || ["white", "silver"];
		this.direction = "topbottom";
		this.stops = null;
	}

	function Stroke(fill) {
		this.fill = fill || "";
		this.size = 1;
		this.cap = "butt";
		this.join = "miter";
		this.dash = null;
		this.gradient = new Gradient();
	}

	function Shadow() {
		this.visible = false;
		this.color = "rgba(0,0,0,0.4)";
		this.width = 3;
		this.height = 3;
		this.blur = 4;
	}

	function Font(style, fill) {
		this.style = style || "11px Tahoma";
		this.fill = fill || "black";
		this.color = "";
		this.shadow = new Shadow();
		this.gradient = new Gradient();
		this.stroke = new Stroke();
	}

	function Format(fill, strokeFill) {
		this.fill = fill || "";
		this.stroke = new Stroke(strokeFill);
		this.font = new Font();
		this.gradient = new Gradient();
		this.shadow = new Shadow();
		this.transparency = 0;
		this.visible = true;
		this.round = { x: 0, y: 0 };
	}

	Tee.Format = Format;
	Tee.Font = Font;
	Tee.Gradient = Gradient;
	Tee.Stroke = Stroke;

	// A canvas fill for a format inside a box: its gradient when visible.
	Tee.fillStyle = function (ctx, format, x, y, w, h) {
		var g = format.gradient;
		if (g && g.visible && g.colors && g.colors.length) {
			var grad;
			if (g.direction === "radial")
				grad = ctx.createRadialGradient(x + w / 2, y + h / 2, 0, x + w / 2, y + h / 2, Math.max(w, h) / 2);
			else if (g.direction === "leftright" || g.direction === "rightleft")
				grad = ctx.createLinearGradient(g.direction === "leftright" ? x : x + w, 0, g.direction === "leftright" ? x + w : x, 0);
			else
				grad = ctx.createLinearGradient(0, g.direction === "bottomtop" ? y + h : y, 0, g.direction === "bottomtop" ? y : y + h);
			for (var i = 0; i < g.colors.length; i++)
				grad.addColorStop(g.stops ? g.stops[i] : (g.colors.length === 1 ? 0 : i / (g.colors.length - 1)), g.colors[i]);
			return grad;
		}
		return format.fill;
	};

	function applyStroke(ctx, stroke) {
		ctx.strokeStyle = stroke.fill;
		ctx.lineWidth = stroke.size > 0 ? stroke.size : 1;
		ctx.lineCap = stroke.cap || "butt";
		ctx.lineJoin = stroke.join || "miter";
		if (ctx.setLineDash) ctx.setLineDash(stroke.dash || []);
	}
	Tee.applyStroke = applyStroke;

	// The colour a text is written in: an explicit colour first, then the
	// format's outline colour, then the font's fill.
	function textColor(owner, format) {
		return owner.color || format.font.color || format.stroke.fill || format.font.fill;
	}

	function drawText(ctx, text, x, y, format, color, align, baseline, angle) {
		ctx.save();
		ctx.font = format.font.style;
		ctx.textAlign = align || "center";
		ctx.textBaseline = baseline || "middle";
		ctx.translate(x, y);
		if (angle) ctx.rotate(angle);
		if (format.font.shadow.visible) {
			ctx.shadowColor = format.font.shadow.color;
			ctx.shadowOffsetX = format.font.shadow.width;
			ctx.shadowOffsetY = format.font.shadow.height;
			ctx.shadowBlur = format.font.shadow.blur;
		}
		if (format.font.gradient.visible) {
			var size = format.font.style.match(/(\d+)px/);
			var h = size ? parseInt(size[1], 10) : 12;
			var grad = ctx.createLinearGradient(0, -h / 2, 0, h / 2);
			grad.addColorStop(0, color);
			grad.addColorStop(1, "black");
			ctx.fillStyle = grad;
		} else {
			ctx.fillStyle = color;
		}
		ctx.fillText(text, 0, 0);
		ctx.restore();
	}
	Tee.drawText = drawText;

	// ---- Chart parts ----

	function Annotation(text) {
		this.text = text || "";
		this.visible = true;
		this.color = "";
		this.format = new Format();
		this.format.font.style = "11px Tahoma";
	}

	function Axis(chart, position) {
		this.chart = chart;
		this.position = position;           // "left", "right" or "bottom"
		this.horizontal = position === "bottom";
		this.visible = position !== "right";
		this.automatic = true;
		this.minimum = 0;
		this.maximum = 0;
		this.home = null;                   // the range set by setMinMax, kept for zoom reset
		this.format = new Format("", "#808080");
		this.title = new Annotation("");
		this.labels = { visible: true, dateFormat: "shortDate", decimals: 2, format: new Format() };
		this.labels.format.font.fill = "#404040";
		this.grid = { visible: true, format: new Format("", "#E6E6E6") };
		this.startPos = 0;
		this.endPos = 0;
	}

	Axis.prototype.setMinMax = function (min, max) {
		this.automatic = false;
		this.minimum = Number(min);
		this.maximum = Number(max);
		this.home = [this.minimum, this.maximum];
	};

	Axis.prototype.isDate = function () {
		var s = this.chart.series.items;
		for (var i = 0; i < s.length; i++)
			if (this.horizontal && s[i].visible && s[i].data.x && s[i].data.x.length) return true;
		return this.horizontal && this.labels.dateFormat !== "shortDate" && !this.chart.hasData();
	};

	// Pixel of a value along this axis.
	Axis.prototype.calc = function (value) {
		var span = this.maximum - this.minimum;
		if (!(span > 0)) return (this.startPos + this.endPos) / 2;
		return this.startPos + (value - this.minimum) * (this.endPos - this.startPos) / span;
	};

	Axis.prototype.fromPos = function (pos) {
		return Tee.valueAt(this.minimum, this.maximum, this.startPos, this.endPos, pos);
	};

	Axis.prototype.seriesOn = function () {
		var out = [], s = this.chart.series.items;
		for (var i = 0; i < s.length; i++) {
			if (!s[i].visible || !s[i].useAxes) continue;
			if (this.horizontal || (s[i].vertAxis === this.position)) out.push(s[i]);
		}
		return out;
	};

	// An automatic axis spans its series' data.
	Axis.prototype.adjust = function () {
		if (!this.automatic) return;
		var min = Infinity, max = -Infinity, s = this.seriesOn();
		for (var i = 0; i < s.length; i++) {
			var n = s[i].count();
			for (var j = 0; j < n; j++) {
				var v = this.horizontal ? s[i].xValue(j) : s[i].data.values[j];
				if (typeof v !== "number" || !isFinite(v)) continue;
				if (v < min) min = v;
				if (v > max) max = v;
			}
		}
		if (min === Infinity) { min = 0; max = 0; }
		if (min === max && !this.horizontal) { min -= 1; max += 1; }
		this.minimum = min;
		this.maximum = max;
	};

	Axis.prototype.labelList = function () {
		var length = Math.abs(this.endPos - this.startPos);
		if (this.isDate()) {
			var sample = Tee.labelText(this.minimum, true, this.labels.dateFormat, 0);
			return Tee.dateLabels(this.minimum, this.maximum, Math.max(1, Math.floor(length / (sample.length * 7 + 20))));
		}
		return Tee.valueLabels(this.minimum, this.maximum, Math.max(1, Math.floor(length / (this.horizontal ? 60 : 28))));
	};

	Axis.prototype.color = function () {
		return this.format.stroke.fill;
	};

	Axis.prototype.draw = function (ctx, rect) {
		if (!this.visible) return;
		var isDate = this.isDate(), list = this.labelList();
		var decimals = Math.min(this.labels.decimals, Tee.stepDecimals(list.step || 1));
		var color = this.color();
		var labelColor = color && color !== "#808080" ? color : this.labels.format.font.fill;
		ctx.save();
		// Grid first, under the line.
		if (this.grid.visible && this.position !== "right") {
			applyStroke(ctx, this.grid.format.stroke);
			ctx.beginPath();
			for (var g = 0; g < list.values.length; g++) {
				var gp = Math.round(this.calc(list.values[g])) + 0.5;
				if (this.horizontal) { ctx.moveTo(gp, rect.y); ctx.lineTo(gp, rect.y + rect.height); }
				else { ctx.moveTo(rect.x, gp); ctx.lineTo(rect.x + rect.width, gp); }
			}
			ctx.stroke();
		}
		applyStroke(ctx, this.format.stroke);
		ctx.beginPath();
		var at = this.position === "left" ? rect.x : this.position === "right" ? rect.x + rect.width : rect.y + rect.height;
		if (this.horizontal) { ctx.moveTo(rect.x, at); ctx.lineTo(rect.x + rect.width, at); }
		else { ctx.moveTo(at, rect.y); ctx.lineTo(at, rect.y + rect.height); }
		ctx.stroke();
		var widest = 0;
		if (this.labels.visible) {
			ctx.font = this.labels.format.font.style;
			for (var i = 0; i < list.values.length; i++) {
				var v = list.values[i], p = this.calc(v);
				var text = Tee.labelText(v, isDate, this.labels.dateFormat, decimals);
				widest = Math.max(widest, ctx.measureText(text).width);
				if (this.horizontal) drawText(ctx, text, p, at + 4, this.labels.format, labelColor, "center", "top");
				else if (this.position === "left") drawText(ctx, text, at - 5, p, this.labels.format, labelColor, "right", "middle");
				else drawText(ctx, text, at + 5, p, this.labels.format, labelColor, "left", "middle");
			}
		}
		if (this.title.visible && this.title.text) {
			var tc = textColor(this.title, this.title.format);
			var mid = this.horizontal ? (rect.x + rect.width / 2) : (rect.y + rect.height / 2);
			if (this.horizontal) drawText(ctx, this.title.text, mid, at + 22, this.title.format, tc, "center", "top");
			else if (this.position === "left") drawText(ctx, this.title.text, at - widest - 16, mid, this.title.format, tc, "center", "middle", -Math.PI / 2);
			else drawText(ctx, this.title.text, at + widest + 16, mid, this.title.format, tc, "center", "middle", Math.PI / 2);
		}
		ctx.restore();
	};

	// ---- Series ----

	function Series() {
		this.title = "";
		this.visible = true;
		this.useAxes = true;
		this.vertAxis = "left";
		this.data = { values: [], x: [], labels: [] };
		this.format = new Format("", "");
		this.marks = { visible: false, drawEvery: 1, format: new Format("rgba(255,255,230,0.9)", "#808080"), decimals: 2 };
		this.chart = null;
		this.color = "";
	}

	Series.prototype.count = function () {
		return this.data.values.length;
	};

	// The x of point i: its date as milliseconds, else its index.
	Series.prototype.xValue = function (i) {
		var x = this.data.x && this.data.x[i];
		if (x === undefined || x === null) return i;
		return x instanceof Date ? x.getTime() : Number(x);
	};

	Tee.Series = Series;

	function Line() {
		Series.call(this);
		this.format.stroke.size = 2;
		this.format.stroke.join = "round";
		this.pointer = { visible: false, width: 5, height: 5 };
	}
	Line.prototype = Object.create(Series.prototype);
	Line.prototype.constructor = Line;

	Line.prototype.colorOf = function () {
		return this.format.stroke.fill || this.color || this.format.fill || "#4466A3";
	};

	Line.prototype.draw = function (ctx, chart) {
		var h = chart.axes.bottom, v = this.vertAxis === "right" ? chart.axes.right : chart.axes.left;
		var n = this.count(), pen = false, color = this.colorOf();
		ctx.save();
		applyStroke(ctx, this.format.stroke);
		ctx.strokeStyle = color;
		ctx.beginPath();
		for (var i = 0; i < n; i++) {
			var value = this.data.values[i];
			if (typeof value !== "number" || !isFinite(value)) { pen = false; continue; }
			var px = h.calc(this.xValue(i)), py = v.calc(value);
			if (pen) ctx.lineTo(px, py); else ctx.moveTo(px, py);
			pen = true;
		}
		ctx.stroke();
		if (this.marks.visible) {
			var every = Math.max(1, Math.floor(this.marks.drawEvery) || 1);
			var f = this.marks.format;
			ctx.font = f.font.style;
			for (var k = 0; k < n; k += every) {
				var val = this.data.values[k];
				if (typeof val !== "number" || !isFinite(val)) continue;
				var x = h.calc(this.xValue(k)), y = v.calc(val) - 14;
				var text = Number(val.toFixed(this.marks.decimals)).toString();
				var w = ctx.measureText(text).width + 6;
				ctx.fillStyle = f.fill;
				ctx.fillRect(x - w / 2, y - 8, w, 16);
				applyStroke(ctx, f.stroke);
				ctx.strokeRect(x - w / 2, y - 8, w, 16);
				drawText(ctx, text, x, y, f, f.font.fill);
			}
		}
		ctx.restore();
	};

	Tee.Line = Line;

	// ---- Chart ----

	Tee.Chart = function (canvas) {
		if (typeof canvas === "string" && typeof document !== "undefined") canvas = document.getElementById(canvas);
		this.canvas = canvas || null;
		this.ctx = canvas && canvas.getContext ? canvas.getContext("2d") : null;
		this.bounds = { x: 0, y: 0, width: canvas ? canvas.width : 400, height: canvas ? canvas.height : 300 };
		this.panel = { transparent: false, format: new Format("white", "") };
		this.title = new Annotation("");
		this.title.format.font.style = "14px Tahoma";
		this.footer = new Annotation("");
		this.legend = { visible: true, format: new Format("white", "#C0C0C0") };
		this.series = { items: [] };
		this.axes = { left: new Axis(this, "left"), right: new Axis(this, "right"), bottom: new Axis(this, "bottom") };
		this.zoom = { enabled: true, wheel: { enabled: false, factor: 1.25 }, onreset: null, direction: "both" };
		this.scroll = { enabled: true, direction: "both", mouseButton: 2 };
		this.onzoom = null;
		this.chartRect = { x: 0, y: 0, width: 0, height: 0 };
		if (this.canvas && this.canvas.addEventListener) this.listen();
	};

	var Chart = Tee.Chart;

	Chart.prototype.addSeries = function (series) {
		series.chart = this;
		this.series.items.push(series);
		return series;
	};

	Chart.prototype.hasData = function () {
		for (var i = 0; i < this.series.items.length; i++)
			if (this.series.items[i].count() > 0) return true;
		return false;
	};

	Chart.prototype.usesAxes = function () {
		for (var i = 0; i < this.series.items.length; i++)
			if (this.series.items[i].useAxes) return true;
		return false;
	};

	// Places the plot area inside the bounds, leaving room for the title,
	// the axes' labels and titles and the legend.
	Chart.prototype.layout = function () {
		var b = this.bounds, axes = this.axes;
		var top = b.y + 8 + (this.title.visible && this.title.text ? 26 : 0);
		var left = b.x + (axes.left.visible ? 58 + (axes.left.title.text ? 18 : 0) : 10);
		var right = b.x + b.width - (axes.right.visible ? 58 + (axes.right.title.text ? 18 : 0) : 12);
		if (this.legend.visible && this.series.items.length) right -= 110;
		var bottom = b.y + b.height - (axes.bottom.visible ? 26 + (axes.bottom.title.text ? 18 : 0) : 10);
		this.chartRect = { x: left, y: top, width: Math.max(1, right - left), height: Math.max(1, bottom - top) };
		var r = this.chartRect;
		axes.bottom.startPos = r.x; axes.bottom.endPos = r.x + r.width;
		axes.left.startPos = axes.right.startPos = r.y + r.height;
		axes.left.endPos = axes.right.endPos = r.y;
	};

	Chart.prototype.drawLegend = function (ctx) {
		var r = this.chartRect, x = r.x + r.width + (this.axes.right.visible ? 76 : 10), y = r.y;
		var items = this.series.items, f = this.legend.format;
		ctx.save();
		ctx.fillStyle = f.fill;
		ctx.fillRect(x, y, 100, 8 + items.length * 18);
		applyStroke(ctx, f.stroke);
		ctx.strokeRect(x, y, 100, 8 + items.length * 18);
		for (var i = 0; i < items.length; i++) {
			var c = items[i].colorOf ? items[i].colorOf() : "black";
			ctx.fillStyle = c;
			ctx.fillRect(x + 6, y + 10 + i * 18, 12, 6);
			drawText(ctx, items[i].title, x + 24, y + 13 + i * 18, f, f.font.fill, "left", "middle");
		}
		ctx.restore();
	};

	Chart.prototype.draw = function () {
		var ctx = this.ctx;
		if (!ctx) return;
		var b = this.bounds;
		ctx.save();
		ctx.clearRect(b.x, b.y, b.width, b.height);
		if (!this.panel.transparent) {
			ctx.fillStyle = Tee.fillStyle(ctx, this.panel.format, b.x, b.y, b.width, b.height) || "white";
			ctx.fillRect(b.x, b.y, b.width, b.height);
		}
		if (this.title.visible && this.title.text)
			drawText(ctx, this.title.text, b.x + b.width / 2, b.y + 18, this.title.format, textColor(this.title, this.title.format));
		var items = this.series.items, i;
		if (this.usesAxes()) {
			this.layout();
			this.axes.bottom.adjust(); this.axes.left.adjust(); this.axes.right.adjust();
			var r = this.chartRect;
			this.axes.bottom.draw(ctx, r);
			this.axes.left.draw(ctx, r);
			this.axes.right.draw(ctx, r);
			ctx.save();
			ctx.beginPath();
			ctx.rect(r.x, r.y - 20, r.width, r.height + 20);
			ctx.clip();
			for (i = 0; i < items.length; i++) if (items[i].visible) items[i].draw(ctx, this);
			ctx.restore();
			if (this.legend.visible && items.length) this.drawLegend(ctx);
		} else {
			for (i = 0; i < items.length; i++) if (items[i].visible) items[i].draw(ctx, this);
		}
		ctx.restore();
	};

	// ---- Mouse: wheel zoom, drag zoom, reverse-drag reset, drag scroll ----

	Chart.prototype.valueAxes = function () {
		var out = [this.axes.left];
		if (this.axes.right.visible) out.push(this.axes.right);
		return out;
	};

	Chart.prototype.freeze = function (axis) {
		axis.automatic = false;
		if (!axis.home) axis.home = [axis.minimum, axis.maximum];
	};

	// Sets a zoomed range on an axis unless it is out of bounds.
	Chart.prototype.zoomTo = function (axis, range) {
		this.freeze(axis);
		if (!Tee.zoomAllowed(range[0], range[1], axis.home[1] - axis.home[0])) return false;
		axis.minimum = range[0];
		axis.maximum = range[1];
		return true;
	};

	Chart.prototype.zoomed = function () {
		if (typeof this.onzoom === "function") this.onzoom();
		this.draw();
	};

	// Zooms every axis by factor around the canvas point (x, y); nothing
	// happens past the zoom bounds.
	Chart.prototype.wheelZoom = function (x, y, factor) {
		var h = this.axes.bottom;
		this.freeze(h);
		if (!this.zoomTo(h, Tee.zoomAround(h.minimum, h.maximum, h.fromPos(x), factor))) return;
		if (this.zoom.direction !== "horizontal") {
			var v = this.valueAxes();
			for (var i = 0; i < v.length; i++) {
				this.freeze(v[i]);
				this.zoomTo(v[i], Tee.zoomAround(v[i].minimum, v[i].maximum, v[i].fromPos(y), factor));
			}
		}
		this.zoomed();
	};

	// Zooms to the rectangle from (x0, y0) to (x1, y1), top-left to bottom-right.
	Chart.prototype.rectZoom = function (x0, y0, x1, y1) {
		var h = this.axes.bottom;
		var a = h.fromPos(x0), b = h.fromPos(x1);
		if (!this.zoomTo(h, [Math.min(a, b), Math.max(a, b)])) return;
		if (this.zoom.direction !== "horizontal") {
			var v = this.valueAxes();
			for (var i = 0; i < v.length; i++) {
				var c = v[i].fromPos(y0), d = v[i].fromPos(y1);
				this.zoomTo(v[i], [Math.min(c, d), Math.max(c, d)]);
			}
		}
		this.zoomed();
	};

	// Back to the ranges set by the page (automatic where it set none).
	Chart.prototype.resetZoom = function () {
		var all = [this.axes.left, this.axes.right, this.axes.bottom];
		for (var i = 0; i < all.length; i++) {
			if (all[i].home) { all[i].minimum = all[i].home[0]; all[i].maximum = all[i].home[1]; }
			else all[i].automatic = true;
		}
		if (typeof this.zoom.onreset === "function") this.zoom.onreset();
		this.draw();
	};

	Chart.prototype.scrollBy = function (dx, dy) {
		var r = this.chartRect, h = this.axes.bottom;
		if (this.scroll.direction !== "vertical") {
			this.freeze(h);
			var hr = Tee.scrollRange(h.minimum, h.maximum, dx, r.width);
			h.minimum = hr[0]; h.maximum = hr[1];
		}
		if (this.scroll.direction !== "horizontal") {
			var v = this.valueAxes();
			for (var i = 0; i < v.length; i++) {
				this.freeze(v[i]);
				var vr = Tee.scrollRange(v[i].minimum, v[i].maximum, -dy, r.height);
				v[i].minimum = vr[0]; v[i].maximum = vr[1];
			}
		}
		this.draw();
	};

	Chart.prototype.listen = function () {
		var chart = this, canvas = this.canvas, drag = null;
		function point(e) {
			var box = canvas.getBoundingClientRect();
			return { x: (e.clientX - box.left) * canvas.width / (box.width || 1), y: (e.clientY - box.top) * canvas.height / (box.height || 1) };
		}
		function inside(p) {
			var r = chart.chartRect;
			return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
		}
		canvas.addEventListener("wheel", function (e) {
			if (!chart.zoom.wheel.enabled || !chart.usesAxes()) return;
			var p = point(e);
			if (!inside(p)) return;
			e.preventDefault();
			var f = chart.zoom.wheel.factor || 1.25;
			chart.wheelZoom(p.x, p.y, e.deltaY < 0 ? 1 / f : f);
		}, { passive: false });
		canvas.addEventListener("contextmenu", function (e) { if (chart.usesAxes()) e.preventDefault(); });
		canvas.addEventListener("mousedown", function (e) {
			if (!chart.usesAxes()) return;
			var p = point(e);
			if (!inside(p)) return;
			drag = { button: e.button, start: p, last: p, image: null };
			if (e.button === 0 && chart.ctx.getImageData) drag.image = chart.ctx.getImageData(0, 0, canvas.width, canvas.height);
			e.preventDefault();
		});
		window.addEventListener("mousemove", function (e) {
			if (!drag) return;
			var p = point(e);
			if (drag.button === 0 && chart.zoom.enabled) {
				if (drag.image) chart.ctx.putImageData(drag.image, 0, 0);
				chart.ctx.save();
				chart.ctx.strokeStyle = "#3050C0";
				chart.ctx.setLineDash([4, 3]);
				chart.ctx.strokeRect(drag.start.x, drag.start.y, p.x - drag.start.x, p.y - drag.start.y);
				chart.ctx.restore();
			} else if (drag.button !== 0 && chart.scroll.enabled) {
				chart.scrollBy(p.x - drag.last.x, p.y - drag.last.y);
			}
			drag.last = p;
		});
		window.addEventListener("mouseup", function (e) {
			if (!drag) return;
			var d = drag, p = point(e);
			drag = null;
			if (d.button !== 0 || !chart.zoom.enabled) return;
			if (Math.abs(p.x - d.start.x) < 4 && Math.abs(p.y - d.start.y) < 4) { chart.draw(); return; }
			if (p.x < d.start.x) chart.resetZoom();   // dragged leftwards
			else chart.rectZoom(d.start.x, Math.min(d.start.y, p.y), p.x, Math.max(d.start.y, p.y));
		});
	};

	Tee.Axis = Axis;
	Tee.Annotation = Annotation;
	return Tee;
})();
