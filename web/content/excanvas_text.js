/*
 * Canvas emulation for browsers without a canvas element: kept at this
 * address for the gauges page's old-browser block. Brackenmoor's pages
 * need a browser with HTML5 canvas, so this script does nothing.
 */
