# Shared by the comparison scripts (sourced): two commands run alternately with hyperfine.

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# alternate PAIRS DIR A B [HYPERFINE OPTIONS...]: one run of A and one of B per pair, the order
# swapped every pair. Leaves in DIR the wall times (a.times, b.times), the CPU times, user plus
# system (a.cpu, b.cpu), and the pairwise ratios B/A (ratios), one line per pair.
alternate() {
  local n=$1 dir=$2 a=$3 b=$4 i
  shift 4
  : >"$dir/a.times"; : >"$dir/b.times"; : >"$dir/a.cpu"; : >"$dir/b.cpu"; : >"$dir/ratios"
  for ((i = 0; i < n; i++)); do
    local cmds=("$a" "$b")
    ((i % 2)) && cmds=("$b" "$a")
    hyperfine "$@" --runs 1 --style none --export-csv "$dir/pair.csv" "${cmds[@]}" >/dev/null 2>&1
    local ta tb
    ta=$(awk -F, -v c="$a" '$1 == c {print $4}' "$dir/pair.csv")
    tb=$(awk -F, -v c="$b" '$1 == c {print $4}' "$dir/pair.csv")
    awk -F, -v c="$a" '$1 == c {print $5 + $6}' "$dir/pair.csv" >>"$dir/a.cpu"
    awk -F, -v c="$b" '$1 == c {print $5 + $6}' "$dir/pair.csv" >>"$dir/b.cpu"
    echo "$ta" >>"$dir/a.times"
    echo "$tb" >>"$dir/b.times"
    awk -v a="$ta" -v b="$tb" 'BEGIN {print b / a}' >>"$dir/ratios"
  done
  rm -f "$dir/pair.csv"
}
