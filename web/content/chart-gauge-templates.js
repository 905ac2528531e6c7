/*
 * Brackenmoor gauge templates and clock.
 * Tee.gaugeTemplate(index, canvas) makes a chart on the canvas with one
 * circular gauge styled by index (1 to 5; any other keeps the defaults).
 * Tee.Clock(canvas, index) is a chart showing an analogue clock.
 * Needs chart.js and chart-gauges.js loaded first.
 */
"use strict";

(function (Tee) {

	function style1(g) {
		g.shape = "segment";
		g.angle = 220;
		g.units.visible = false;
		g.ticksBack.visible = false;
		g.format.gradient.colors = ["white", "#E64000"];
		g.back.format.gradient.colors = ["#1090AA", "silver"];
		g.hand.format.gradient.visible = true;
		g.hand.format.gradient.colors = ["white", "blue"];
		g.hand.format.gradient.direction = "leftright";
		g.labels.format.font.fill = "black";
		g.labels.format.font.style = "14px Tahoma";
		g.marks.transparent = true;
	}

	function style2(g) {
		g.shape = "rect";
		g.angle = 270;
		g.rotation = 135;
		g.inverted = true;
		g.format.gradient.colors = ["#00E640", "white"];
		g.back.format.gradient.colors = ["silver", "#00E640"];
		g.ticksBack.visible = false;
		g.minorBack.visible = false;
		g.minor.format.stroke.size = 3;
		g.ticks.shape = "triangle";
		g.ticks.format.fill = "yellow";
		g.ticks.format.stroke.fill = "yellow";
		g.marks.location.x = -25;
		g.marks.location.y = -25;
	}

	// The inverter temperature dial of the gauges page.
	function style3(g) {
		g.outer.visible = false;
		g.ticks.outside = false;
		g.decimals = 1;
		g.hand.size = 1;
		g.hand.format.stroke.size = 5;
		g.hand.format.stroke.cap = "round";
		g.hand.format.fill = "black";
		g.hand.back.length = 0;
		g.back.visible = false;
		g.bevel.visible = false;
		g.labels.format.font.fill = "blue";
		g.ticksBack.format.gradient.visible = true;
		g.ticksBack.format.gradient.colors = ["red", "blue"];
		g.labels.format.font.style = "italic 14px Calibri";
		g.labels.rotateText = true;
		g.hand.pointer.visible = true;
		g.hand.pointer.size = 6;
		g.hand.pointer.format.stroke.fill = "black";
		g.hand.pointer.format.fill = "lime";
		g.units.location.y = -30;
		g.center.format.gradient.visible = true;
		g.center.format.gradient.colors[0] = "black";
		g.center.top.format.gradient.visible = true;
		g.center.top.format.gradient.colors[1] = "black";
		g.center.top.size = 75;
	}

	function style4(g) {
		g.shape = "rect";
		g.angle = 90;
		g.bounds = { x: 10, y: 10, width: 280, height: 160 };
		g.back.format.gradient.colors = ["gray", "white"];
		g.back.format.gradient.direction = "topbottom";
		g.bevel.format.stroke.gradient.colors = ["gray", "white"];
		g.bevel.format.stroke.gradient.direction = "rightleft";
		g.format.gradient.colors = ["white", "#BBBBBB"];
		g.format.gradient.direction = "radial";
		g.format.round = { x: 8, y: 8 };
		g.ticks.outside = false;
		g.ticks.format.fill = g.ticks.format.stroke.fill = "gray";
		g.units.format.font.style = "16px Arial";
		g.units.format.font.fill = "black";
		g.units.location.y = -20;
		g.labels.format.font.style = "12px monospace";
		g.labels.format.font.shadow.visible = true;
		g.marks.visible = false;
		g.center.location.y = 60;
		g.center.transparency = 0.6;
		g.hand.size = 3;
		g.hand.length = 65;
		g.hand.format.gradient.visible = true;
		g.hand.format.gradient.colors = ["gray", "black"];
	}

	function style5(g) {
		g.rotation = 30;
		g.ticksBack.radius = 5;
		g.format.gradient.colors = ["white", "#B85C00"];
		g.labels.format.font.style = "12px Impact";
		g.labels.format.font.shadow.visible = true;
		g.minor.shape = "ellipse";
		g.minor.format.fill = "black";
		g.minor.format.stroke.fill = "";
	}

	var styles = [null, style1, style2, style3, style4, style5];

	Tee.gaugeTemplate = function (index, canvas) {
		var chart = new Tee.Chart(canvas);
		chart.panel.transparent = true;
		chart.title.visible = false;
		var gauge = chart.addSeries(new Tee.CircularGauge());
		if (styles[index]) styles[index](gauge);
		return gauge;
	};

	var romans = ["XII", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"];

	function two(n) {
		return (n < 10 ? "0" : "") + n;
	}

	Tee.Clock = function (canvas, index) {
		Tee.Chart.call(this, canvas);
		this.panel.transparent = true;
		this.title.visible = false;
		var g = this.gauge = this.addSeries(new Tee.CircularGauge());
		g.min = 0;
		g.max = 12;
		g.step = 1;
		g.rotation = 180;
		g.angle = 360;
		g.minor.count = 5;
		g.ticksBack.format.gradient.visible = false;
		g.marks.visible = false;
		g.dragging = false;
		g.center.visible = false;
		g.hand.pointer.visible = false;
		g.romans = false;
		g.ampm = false;
		g.labelText = function (value) {
			var hour = Math.round(value);
			return this.romans ? romans[hour] : String(hour === 0 ? 12 : hour);
		};
		this.minutes = g.addHand();
		this.minutes.size = 4;
		this.minutes.length = 75;
		this.minutes.pointer.visible = false;
		this.minutes.format.fill = g.hand.format.fill;
		this.seconds = g.addHand();
		this.seconds.size = 0;
		this.seconds.length = 80;
		g.units.location.y = 10;

		if (index === 1) {
			g.ticks.format.fill = g.ticks.format.stroke.fill = "black";
			g.minor.shape = "ellipse";
			g.minor.format.fill = "blue";
			g.minor.format.stroke.fill = "gray";
			g.hand.length = 50;
		} else if (index === 2) {
			g.back.format.gradient.colors = ["white", "silver"];
			g.format.gradient.colors = ["white", "#E0E0E0"];
			g.units.custom = true;
			g.units.text = "Quartz";
		} else if (index === 3) {
			g.format.gradient.colors = ["#EEDCC3", "#B2936C"];
			g.back.format.gradient.colors = ["#EEDCC3", "#B2936C"];
			g.labels.format.font.style = "16px Impact";
			g.labels.format.font.fill = "#433728";
			this.seconds.visible = false;
			g.minor.count = 10;
		}
	};

	Tee.Clock.prototype = Object.create(Tee.Chart.prototype);
	Tee.Clock.prototype.constructor = Tee.Clock;

	// Sets the hands (and, unless custom, the units text) from a date.
	Tee.Clock.prototype.setTime = function (date) {
		var g = this.gauge;
		var h = date.getHours(), m = date.getMinutes(), s = date.getSeconds();
		this.seconds.value = s * 0.2;
		this.minutes.value = m * 0.2 + s / 300;
		g.value = (h > 12 ? h - 12 : h) + m / 60;
		if (!g.units.custom) {
			var shown = g.ampm ? (h % 12 || 12) : h;
			g.units.text = shown + ":" + two(m) + ":" + two(s) + " " + (g.ampm ? (h >= 12 ? "PM" : "AM") : "");
		}
	};

	Tee.Clock.prototype.tick = function () {
		var clock = this;
		this.setTime(new Date());
		this.draw();
		setTimeout(function () { clock.tick(); }, 1000);
	};
})(Tee);
