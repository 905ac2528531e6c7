/*
 * Date rounding and formatting for the chart pages.
 * dateFormat(date, mask, utc) and Date.prototype.format(mask, utc) write a
 * date by a mask of tokens; quoted text goes out as it stands.
 */

// The first day of the month after min when min..max spans more than
// 60 days; min itself otherwise. Times in milliseconds.
Date.prototype.msecsRound = function (min, max) {
	var days = Math.round((max - min) / 86400000);
	if (days > 60) {
		var d = new Date(min);
		return new Date(d.getFullYear(), d.getMonth() + 1, 1).getTime();
	}
	return min;
};

var dateFormat = (function () {
	var token = /d{1,4}|m{1,4}|yy(?:yy)?|([HhMsTt])\1?|[LloSZ]|"[^"]*"|'[^']*'/g;
	var timezone = /\b(?:[PMCEA][SDP]T|(?:Pacific|Mountain|Central|Eastern|Atlantic) (?:Standard|Daylight|Prevailing) Time|(?:GMT|UTC)(?:[-+]\d{4})?)\b/g;
	var timezoneClip = /[^-+\dA-Z]/g;

	function pad(value, length) {
		var text = String(value);
		length = length || 2;
		while (text.length < length) text = "0" + text;
		return text;
	}

	function suffix(day) {
		if (day % 10 === 1 && day !== 11) return "st";
		if (day % 10 === 2 && day !== 12) return "nd";
		if (day % 10 === 3 && day !== 13) return "rd";
		return "th";
	}

	return function (date, mask, utc) {
		var dF = dateFormat;

		// A lone mask without digits formats now.
		if (arguments.length === 1 && typeof date === "string" && !/\d/.test(date)) {
			mask = date;
			date = undefined;
		}

		date = date ? new Date(date) : new Date();
		if (isNaN(date)) throw SyntaxError("invalid date");

		mask = String(dF.masks[mask] || mask || dF.masks["default"]);
		if (mask.slice(0, 4) === "UTC:") {
			mask = mask.slice(4);
			utc = true;
		}

		var get = utc ? "getUTC" : "get";
		var d = date[get + "Date"](),
			D = date[get + "Day"](),
			m = date[get + "Month"](),
			y = date[get + "FullYear"](),
			H = date[get + "Hours"](),
			M = date[get + "Minutes"](),
			s = date[get + "Seconds"](),
			L = date[get + "Milliseconds"](),
			o = utc ? 0 : date.getTimezoneOffset();

		var flags = {
			d: d,
			dd: pad(d),
			ddd: dF.i18n.dayNames[D],
			dddd: dF.i18n.dayNames[D + 7],
			m: m + 1,
			mm: pad(m + 1),
			mmm: dF.i18n.monthNames[m],
			mmmm: dF.i18n.monthNames[m + 12],
			yy: String(y).slice(2),
			yyyy: y,
			h: H % 12 || 12,
			hh: pad(H % 12 || 12),
			H: H,
			HH: pad(H),
			M: M,
			MM: pad(M),
			s: s,
			ss: pad(s),
			l: pad(L, 3),
			L: pad(L > 99 ? Math.round(L / 10) : L),
			t: H < 12 ? "a" : "p",
			tt: H < 12 ? "am" : "pm",
			T: H < 12 ? "A" : "P",
			TT: H < 12 ? "AM" : "PM",
			Z: utc ? "UTC" : (String(date).match(timezone) || [""]).pop().replace(timezoneClip, ""),
			o: (o > 0 ? "-" : "+") + pad(Math.floor(Math.abs(o) / 60) * 100 + Math.abs(o) % 60, 4),
			S: suffix(d)
		};

		return mask.replace(token, function (t) {
			return t in flags ? flags[t] : t.slice(1, t.length - 1);
		});
	};
})();

// Named masks, open for change.
dateFormat.masks = {
	"default": "ddd mmm dd yyyy HH:MM:ss",
	shortDate: "m/d/yy",
	mediumDate: "mmm d, yyyy",
	longDate: "mmmm d, yyyy",
	fullDate: "dddd, mmmm d, yyyy",
	shortTime: "h:MM TT",
	mediumTime: "h:MM:ss TT",
	longTime: "h:MM:ss TT Z",
	isoDate: "yyyy-mm-dd",
	isoTime: "HH:MM:ss",
	isoDateTime: "yyyy-mm-dd'T'HH:MM:ss",
	isoUtcDateTime: "UTC:yyyy-mm-dd'T'HH:MM:ss'Z'"
};

// Day and month names, open for change.
dateFormat.i18n = {
	dayNames: [
		"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat",
		"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"
	],
	monthNames: [
		"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
		"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"
	]
};

Date.prototype.format = function (mask, utc) {
	return dateFormat(this, mask, utc);
};
