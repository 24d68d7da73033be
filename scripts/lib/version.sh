# shellcheck shell=bash
# The project's version, as the build has it: the VERSION of project() in
# CMakeLists.txt, the one place it is written. Sourced by the scripts (bash):
#
#   source scripts/lib/version.sh     # sets PROJECT_VERSION, or fails
PROJECT_VERSION=$(sed -n 's/^project(QuorvelLoader VERSION \([0-9][0-9.]*\)[ )].*/\1/p' \
    "$(dirname "${BASH_SOURCE[0]}")/../../CMakeLists.txt")
[ -n "$PROJECT_VERSION" ] || { echo "version.sh: no project(QuorvelLoader VERSION ...) in CMakeLists.txt" >&2; false; }
