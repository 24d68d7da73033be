# The Debian 12 packages the project builds and tests with (sourced by the scripts).
BUILD_PACKAGES=(build-essential cmake qt6-base-dev libgl-dev)
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" libgtest-dev googletest xvfb xauth
               clang libclang-rt-14-dev mingw-w64 wine64 procps)
