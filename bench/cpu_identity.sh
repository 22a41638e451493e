# Sourced by the benchmark scripts: prints the CPU as the dispatcher tells processors apart
# (vendor, family, model, the instruction sets it looks at) and the code path it chooses
# here, for the line above every table of figures. Needs $build with vardelin-convert built.
cpu_field() { grep -m1 "^$1[[:space:]]*:" /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'; }
print_cpu_identity() {
  echo "CPU: $(cpu_field vendor_id) family $(printf '%Xh' "$(cpu_field 'cpu family')")" \
       "model $(printf '%Xh' "$(cpu_field model)") ($(cpu_field 'model name')), flags:" \
       "$(cpu_field flags | tr ' ' '\n' | grep -E '^(avx2|bmi1|bmi2|fma|avx512(f|bw|vl|vbmi|_vbmi2|_bitalg)|gfni)$' | tr '\n' ' ')"
  if [[ -x $build/cli/vardelin-convert ]]; then
    echo "default code path here: $(VARDELIN_CODE_PATH= "$build/cli/vardelin-convert" --version | grep -o '[a-z0-9-]* code path' | head -1)" \
         "(VARDELIN_CODE_PATH=${VARDELIN_CODE_PATH:-unset})"
  fi
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
}
