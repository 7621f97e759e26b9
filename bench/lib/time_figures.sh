# Figures from a report of /usr/bin/time -v: peak_mb FILE, the largest resident set in MB; wall_s
# FILE, the elapsed wall time in seconds.
peak_mb() { awk '/Maximum resident set size/ { printf "%.0f", $NF / 1024 }' "$1"; }
wall_s() { awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; printf "%.2f", s }' "$1"; }
