/*
 * Brackenmoor chart layer, extras: kept at this address for old links.
 * No page loads it and it adds nothing; the chart and gauge layer is
 * chart.js and chart-gauges.js.
 */
