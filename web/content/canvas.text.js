/*
 * Canvas text methods for browsers without fillText: kept at this address
 * for the gauges page's old-browser block. Every browser with HTML5 canvas
 * has them, so this script does nothing.
 */
