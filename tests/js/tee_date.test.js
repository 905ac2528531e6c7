// The date-format script, run as the browser runs it. TZ is set by ctest.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
require("./load_script")("tee_date.js");

test("masks", () => {
	const morning = new Date(2021, 1, 2, 9, 5, 3, 250);     // Tue 2 Feb 2021 09:05:03.250
	const cases = [
		// mask, date, expected
		["H:M:s", morning, "9:5:3"],
		["H:M:s:L", morning, "9:5:3:25"],
		["HH:MM:ss", morning, "09:05:03"],
		["dS mmmm yyyy", morning, "2nd February 2021"],
		["d dd ddd dddd", morning, "2 02 Tue Tuesday"],
		["m mm mmm mmmm", morning, "2 02 Feb February"],
		["yy yyyy", morning, "21 2021"],
		["h hh t tt T TT", morning, "9 09 a am A AM"],
		["l", morning, "250"],
		["L", new Date(2021, 1, 2, 9, 5, 3, 7), "07"],
		["L", new Date(2021, 1, 2, 9, 5, 3, 99), "99"],
		["L", new Date(2021, 1, 2, 9, 5, 3, 104), "10"],
		["L", new Date(2021, 1, 2, 9, 5, 3, 105), "11"],
		["L", new Date(2021, 1, 2, 9, 5, 3, 996), "100"],
		// 12/24-hour edges
		["h:MM TT H", new Date(2021, 1, 2, 0, 0, 0), "12:00 AM 0"],
		["h:MM TT H", new Date(2021, 1, 2, 11, 59, 0), "11:59 AM 11"],
		["h:MM TT H", new Date(2021, 1, 2, 12, 0, 0), "12:00 PM 12"],
		["h:MM tt HH", new Date(2021, 1, 2, 23, 1, 0), "11:01 pm 23"],
		// ordinals
		["dS", new Date(2021, 0, 1), "1st"], ["dS", new Date(2021, 0, 11), "11th"],
		["dS", new Date(2021, 0, 12), "12th"], ["dS", new Date(2021, 0, 13), "13th"],
		["dS", new Date(2021, 0, 21), "21st"], ["dS", new Date(2021, 0, 22), "22nd"],
		["dS", new Date(2021, 0, 23), "23rd"], ["dS", new Date(2021, 0, 31), "31st"],
		// quoted literals lose their quotes, tokens inside them stay text
		["yyyy-mm-dd'T'HH:MM:ss", morning, "2021-02-02T09:05:03"],
		["\"day\" d 'at' H", morning, "day 2 at 9"],
		// named masks
		["default", morning, "Tue Feb 02 2021 09:05:03"],
		["shortDate", morning, "2/2/21"],
		["mediumDate", morning, "Feb 2, 2021"],
		["longDate", morning, "February 2, 2021"],
		["fullDate", morning, "Tuesday, February 2, 2021"],
		["shortTime", morning, "9:05 AM"],
		["mediumTime", morning, "9:05:03 AM"],
		["isoDate", morning, "2021-02-02"],
		["isoTime", morning, "09:05:03"],
		["isoDateTime", morning, "2021-02-02T09:05:03"],
		// Europe/Rome: one hour east of UTC in February
		["isoUtcDateTime", morning, "2021-02-02T08:05:03Z"],
		["UTC:HH:MM", morning, "08:05"],
		["o", morning, "+0100"],
		["UTC:Z", morning, "UTC"],
		["Z", morning, "GMT+0100"],
		["longTime", new Date(2021, 6, 2, 15, 0, 0), "3:00:00 PM GMT+0200"],
	];
	for (const [mask, date, expected] of cases)
		assert.strictEqual(dateFormat(date, mask), expected, mask);
	// The method, and the utc argument in place of the prefix.
	assert.strictEqual(morning.format("HH:MM", true), "08:05");
	assert.strictEqual(morning.format(), "Tue Feb 02 2021 09:05:03");
	// One argument without digits is a mask for now.
	assert.match(dateFormat("yyyy"), /^\d{4}$/);
	assert.strictEqual(dateFormat("2021-02-02T09:05:03", "HH:MM"), "09:05");
	// Masks and names are open for change.
	dateFormat.masks.hm = "H.MM";
	assert.strictEqual(dateFormat(morning, "hm"), "9.05");
});

test("an invalid date throws", () => {
	assert.throws(() => dateFormat("2021-13-45", "HH"), { name: "SyntaxError", message: "invalid date" });
	assert.throws(() => dateFormat(new Date(NaN), "HH"), { name: "SyntaxError", message: "invalid date" });
	assert.throws(() => new Date(NaN).format("HH"), SyntaxError);
});

test("msecsRound rounds spans over 60 days to the next month's first day", () => {
	const min = new Date(2021, 11, 10, 15, 30).getTime();   // 10 Dec 2021
	const day = 86400000;
	const cases = [
		[59, min],
		[60, min],
		[60.4, min],                                         // rounds to 60
		[60.6, new Date(2022, 0, 1).getTime()],              // rounds to 61
		[61, new Date(2022, 0, 1).getTime()],
	];
	for (const [days, expected] of cases)
		assert.strictEqual(new Date().msecsRound(min, min + days * day), expected, String(days));
});
