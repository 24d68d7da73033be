# shellcheck shell=bash
# The checks a suite's script makes, counted and shown in one form, sourced by the
# scripts (bash):
#
#   source scripts/lib/checks.sh
#   checks_start "$work"             # counts from 0; a check's output goes to $work/check.out
#   check "update: 'Update Complete.'" update_complete line/update
#   skip "the screenshot" "no display"
#   checks_add 12 0 "the Windows tests: 12 passed, 0 failed" "$status"   # a program's own counts
#   checks_end                       # the closing "N passed, N failed"; fails when a check failed
#
# Each check is one line: "PASS: name", "FAIL: name" (then what the check wrote,
# indented, so a failure says why) or "SKIP: name (why)". A check is a command run in
# the script's own shell, so what it sets or waits for stays so; its stdout and stderr
# are kept and shown under its FAIL line, and under its PASS line with CHECKS_VERBOSE=1.

CHECKS_PASSED=0
CHECKS_FAILED=0
CHECKS_SKIPPED=0
CHECKS_VERBOSE=${CHECKS_VERBOSE:-0}
CHECKS_OUTPUT=

checks_start() { # FOLDER that holds the output of the check being made
    mkdir -p "$1" || return 1
    CHECKS_OUTPUT=$1/check.out
    CHECKS_PASSED=0 CHECKS_FAILED=0 CHECKS_SKIPPED=0
}

check() { # name, then a command that succeeds when the check passes
    local name=$1
    shift
    if "$@" >"${CHECKS_OUTPUT:?checks_start was not called}" 2>&1; then
        pass "$name"
        [ "$CHECKS_VERBOSE" != 1 ] || sed 's/^/    /' "$CHECKS_OUTPUT"
    else
        fail "$name"
        head -n 40 "$CHECKS_OUTPUT" | sed 's/^/    /'
    fi
    true
}

# A check the script judged itself.
pass() { # name
    CHECKS_PASSED=$((CHECKS_PASSED + 1))
    echo "PASS: $1"
}
fail() { # name
    CHECKS_FAILED=$((CHECKS_FAILED + 1))
    echo "FAIL: $1"
}
skip() { # name, why
    CHECKS_SKIPPED=$((CHECKS_SKIPPED + 1))
    echo "SKIP: $1 ($2)"
}

# Counts a program made of its own checks (a test program's closing line), under one
# line for the whole: PASS when it failed none and ended well, FAIL otherwise.
checks_add() { # passed, failed, name [, the program's exit status]
    local status=${4:-0}
    CHECKS_PASSED=$((CHECKS_PASSED + $1))
    CHECKS_FAILED=$((CHECKS_FAILED + $2))
    if [ "$2" = 0 ] && [ "$status" = 0 ]; then
        echo "PASS: $3"
    else
        # Its failures are its own; a program that failed none and still ended badly
        # (it crashed after its closing line) is one failure more.
        [ "$2" = 0 ] && CHECKS_FAILED=$((CHECKS_FAILED + 1))
        echo "FAIL: $3 (exit $status)"
    fi
}

checks_end() { # prints the closing line; succeeds when no check failed
    [ "$CHECKS_SKIPPED" = 0 ] || echo "$CHECKS_SKIPPED skipped"
    echo "$CHECKS_PASSED passed, $CHECKS_FAILED failed"
    [ "$CHECKS_FAILED" = 0 ]
}
