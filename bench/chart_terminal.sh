# SPDX-License-Identifier: MIT
#
# Sourced by the benchmark scripts that draw charts with gnuplot.
# chart_terminal FILE WIDTH HEIGHT: the gnuplot lines that send a chart of
# that size in pixels to FILE, as SVG or, for a name ending in .png, as PNG.
chart_terminal() {
    case $1 in
    *.png) echo "set terminal pngcairo size $2,$3 font \"sans,10\"" ;;
    *) echo "set terminal svg size $2,$3 dynamic font \"sans,12\"" ;;
    esac
    echo "set output \"$1\""
    echo "set termoption noenhanced"
}
