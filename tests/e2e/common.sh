# What every end-to-end shell check starts with: the project's environment, the
# project root as the current folder, and `check NAME EXPECTED ACTUAL`, which
# prints one ok/FAIL line and remembers a failure in $fail.
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"
cd "$ZOQ_ROOT"
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected [$2], got [$3]"; fail=1; fi
}
