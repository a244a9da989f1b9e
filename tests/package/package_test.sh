#!/usr/bin/env bash
# The package tests (tests/package/CMakeLists.txt passes the build's paths in the environment):
#   install DIR            cmake --install into DIR/prefix
#   headers                each installed header compiles alone against DIR/prefix/include
#   consumer-FindPackage   builds tests/consumer against DIR/prefix with find_package and runs it
#   consumer-PkgConfig     the same through pkg-config: by CMake's pkg_check_modules, then by hand
#   subproject             configures tests/consumer with the source tree as its subproject
#   python                 the installed Python client on the installed server
#   debian DIR             builds the Debian packages with CPack and checks what they hold
#   exports DIR            what libtarnwick.so exports: the public API only
set -euo pipefail
mode=$1
work=$2
prefix="$work/prefix"

fail() {
  echo "package_test: $*" >&2
  exit 1
}

# Runs the consumer's programs: the receipt through the shared and (if built) static library, and the
# C host of the automation server with a registry file of its own.
run_consumer() {
  local bin=$1
  "$bin/settle_receipt"
  if [[ -x "$bin/settle_receipt_static" ]]; then "$bin/settle_receipt_static"; fi
  local registry="$bin/registry"
  rm -f "$registry"
  TARNWICK_REGISTRY="$registry" "$bin/create_object"
  grep -q "InprocServer32=$prefix/" "$registry" || fail "the registry does not name the installed server"
}

configure_consumer() {
  local bin=$1
  shift
  rm -rf "$bin"
  "$CMAKE_COMMAND" -S "$TARNWICK_SOURCE/tests/consumer" -B "$bin" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$CMAKE_C_COMPILER" -DCMAKE_CXX_COMPILER="$CMAKE_CXX_COMPILER" \
    -DCMAKE_C_FLAGS="${TARNWICK_CONSUMER_FLAGS:-}" -DCMAKE_CXX_FLAGS="${TARNWICK_CONSUMER_FLAGS:-}" "$@" >"$bin.log" 2>&1 ||
    { cat "$bin.log" >&2; fail "the consumer project does not configure"; }
  "$CMAKE_COMMAND" --build "$bin" -j 2 >>"$bin.log" 2>&1 || { cat "$bin.log" >&2; fail "the consumer does not build"; }
}

case "$mode" in
  install)
    rm -rf "$prefix"
    "$CMAKE_COMMAND" --install "$TARNWICK_BUILD" --prefix "$prefix" >"$work/install.log"
    # Only the public headers, in their own folder, and nothing of the tests.
    [[ -f "$prefix/include/tarnwick/settle/clsSettleStrategy.h" ]] || fail "no public headers"
    if grep -rlE '#[[:space:]]*include[[:space:]]*"' "$prefix/include"; then fail "a header includes by a source-tree path"; fi
    # No internal header: an installed header includes installed ones only, and the internals that public
    # classes hold by pointer are not there.
    grep -rHoE '#[[:space:]]*include[[:space:]]*<tarnwick/[^>]+>' "$prefix/include/tarnwick" |
      sed -E 's/^([^:]+):.*<([^>]+)>$/\1 \2/' >"$work/includes.txt"
    [[ -s "$work/includes.txt" ]] || fail "no installed header includes another"
    while read -r from included; do
      [[ -f "$prefix/include/$included" ]] || fail "${from#"$prefix/include/"} includes <$included>, which is not installed"
    done <"$work/includes.txt"
    for internal in platform/data/StatementCache.h platform/data/PreparedStatements.h platform/automation/NameMemo.h \
      platform/data/ColumnStore.h settle/RoundingMemo.h settle/ListColumns.h settle/SettleStrategyImpl.h frame/Direction.h; do
      [[ ! -e "$prefix/include/tarnwick/$internal" ]] || fail "the internal header $internal was installed"
    done
    # The manual page and the bash completion, where man and bash-completion look for them.
    [[ -s "$prefix/share/man/man1/tarnwick.1.gz" ]] || fail "no manual page"
    [[ -s "$prefix/share/bash-completion/completions/tarnwick" ]] || fail "no bash completion"
    grep -q "complete -F _tarnwick tarnwick" "$prefix/share/bash-completion/completions/tarnwick" ||
      fail "the bash completion is not tarnwick's"
    if find "$prefix" | grep -E 'tests?_|gtest|tarnwick_bench|fuzz|include/tarnwick/(cli|host|workbench|attach|materials)/'; then
      fail "a test, benchmark or internal file was installed"
    fi
    ;;
  headers)
    # Each installed header compiles alone, with nothing but the installed tree on the include path and
    # without a warning a host's -Werror would stop at; the C headers as C too.
    inc="$prefix/include"
    [[ -d "$inc/tarnwick" ]] || fail "no installed headers in $inc"
    export TARNWICK_HEADER_FLAGS="-fsyntax-only -Wall -Wextra -Wpedantic -Werror -I$inc"
    (cd "$inc" && find tarnwick -name '*.h' | sort) >"$work/headers.txt"
    # shellcheck disable=SC2016
    xargs -P 4 -I{} sh -c '"$CMAKE_CXX_COMPILER" -std=c++20 $TARNWICK_HEADER_FLAGS -include "$1" -x c++ /dev/null ||
      { echo "package_test: <$1> does not compile alone as C++" >&2; exit 1; }' sh {} <"$work/headers.txt" ||
      fail "an installed header does not compile alone"
    (cd "$inc" && grep -rl "__cplusplus" tarnwick) >"$work/c-headers.txt" || fail "no C header is installed"
    # shellcheck disable=SC2016
    xargs -P 4 -I{} sh -c '"$CMAKE_C_COMPILER" -std=c11 $TARNWICK_HEADER_FLAGS -include "$1" -x c /dev/null ||
      { echo "package_test: <$1> does not compile alone as C" >&2; exit 1; }' sh {} <"$work/c-headers.txt" ||
      fail "an installed C header does not compile alone as C"
    echo "package_test: $(wc -l <"$work/headers.txt") headers compile alone"
    ;;
  python)
    # The installed Python client finds the installed libraries from its own place.
    registry="$work/python-registry"
    rm -f "$registry"
    env -u TARNWICK_CLIENT_LIBRARY -u TARNWICK_AUTOMATION_LIBRARY TARNWICK_REGISTRY="$registry" \
      PYTHONPATH="$prefix/lib/python3/dist-packages" /usr/bin/python3 -c '
import tarnwick
tarnwick.RegisterServer()
info = tarnwick.Dispatch("Tarnwick.SystemInfo")
assert info.QuantityDecimals() == 2
del info
assert tarnwick.CanUnloadNow()
'
    grep -q "InprocServer32=$prefix/" "$registry" || fail "the Python client registered another server"
    ;;
  subproject)
    # Taken in with add_subdirectory, the tests, benchmarks and fuzz targets are off, and neither
    # GoogleTest nor Google Benchmark is looked for.
    bin="$work/consumer-subproject"
    rm -rf "$bin"
    "$CMAKE_COMMAND" -S "$TARNWICK_SOURCE/tests/consumer" -B "$bin" -DCONSUMER_TARNWICK_SOURCE="$TARNWICK_SOURCE" \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$bin.log" 2>&1 ||
      { cat "$bin.log" >&2; fail "the consumer does not configure with Tarnwick as a subproject"; }
    for option in TARNWICK_BUILD_TESTS TARNWICK_BUILD_BENCH TARNWICK_BUILD_FUZZ TARNWICK_INSTALL; do
      grep -q "^$option:BOOL=OFF$" "$bin/CMakeCache.txt" || fail "$option is not OFF in a subproject"
    done
    if "$CMAKE_COMMAND" --build "$bin" --target help | grep -E '^\.\.\. (tests_|tarnwick_bench|bench_|fuzz_)'; then fail "test targets in a subproject"; fi
    [[ -f "$bin/tarnwick/include/tarnwick/settle/clsSettleStrategy.h" ]] || fail "no public headers for the parent project"
    ;;
  consumer-FindPackage)
    configure_consumer "$work/consumer-cmake" -DCMAKE_PREFIX_PATH="$prefix"
    run_consumer "$work/consumer-cmake"
    ;;
  consumer-PkgConfig)
    export PKG_CONFIG_PATH="$prefix/$TARNWICK_LIBDIR/pkgconfig"
    configure_consumer "$work/consumer-pc" -DCONSUMER_WITH_PKGCONFIG=ON
    run_consumer "$work/consumer-pc"
    # And as a host's makefile would use it.
    out="$work/consumer-pc/by-hand"
    # shellcheck disable=SC2046
    # shellcheck disable=SC2086
    "$CMAKE_CXX_COMPILER" -std=c++20 ${TARNWICK_CONSUMER_FLAGS:-} -o "$out" "$TARNWICK_SOURCE/tests/consumer/SettleReceipt.cpp" \
      $(pkg-config --cflags --libs tarnwick) -Wl,-rpath,"$(pkg-config --variable=libdir tarnwick)"
    "$out"
    ;;
  debian)
    deb="$work/debian"
    rm -rf "$deb"
    mkdir -p "$deb"
    (cd "$deb" && cpack -G DEB --config "$TARNWICK_BUILD/CPackConfig.cmake" -B "$deb" >cpack.log 2>&1) ||
      { cat "$deb/cpack.log" >&2; fail "cpack failed"; }
    v=$TARNWICK_VERSION
    for name in "tarnwick_${v}_amd64.deb" "tarnwick-dev_${v}_amd64.deb" "python3-tarnwick_${v}_all.deb"; do
      [[ -f "$deb/$name" ]] || { ls "$deb" >&2; fail "no $name"; }
      dpkg-deb -c "$deb/$name" >"$deb/$name.contents"
      if grep -E 'tests?_|gtest|gmock|benchmark|bench/|fuzz|_CPack' "$deb/$name.contents"; then
        fail "$name holds test or benchmark files"
      fi
      mkdir -p "$deb/root"
      dpkg-deb -x "$deb/$name" "$deb/root"
    done
    root="$deb/root"
    lib=$(dirname "$(find "$root" -name "libtarnwick.so.$v" | head -1)")
    [[ -n "$lib" && -d "$lib" ]] || fail "no libtarnwick.so.$v"
    major=${v%%.*}
    # Each library: the real file, the SONAME link in the runtime package, the plain link in -dev.
    for base in libtarnwick libtarnwick_client libtarnwick_automation; do
      [[ -f "$lib/$base.so.$v" && ! -L "$lib/$base.so.$v" ]] || fail "$base.so.$v is missing"
      [[ "$(readlink "$lib/$base.so.$major")" == "$base.so.$v" ]] || fail "$base.so.$major does not point at $base.so.$v"
      soname=$(readelf -d "$lib/$base.so.$v" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
      [[ "$soname" == "$base.so.$major" ]] || fail "$base has SONAME '$soname'"
      grep -q "/$base.so.$major -> $base.so.$v" "$deb/tarnwick_${v}_amd64.deb.contents" || fail "$base.so.$major is not in tarnwick"
    done
    grep -q "/libtarnwick.so -> libtarnwick.so.$major" "$deb/tarnwick-dev_${v}_amd64.deb.contents" || fail "no libtarnwick.so link in -dev"
    grep -q "/libtarnwick.a$" "$deb/tarnwick-dev_${v}_amd64.deb.contents" || fail "no static library in -dev"
    grep -q "/TarnwickConfig.cmake$" "$deb/tarnwick-dev_${v}_amd64.deb.contents" || fail "no CMake package in -dev"
    grep -q "/include/tarnwick/settle/clsSettleStrategy.h$" "$deb/tarnwick-dev_${v}_amd64.deb.contents" || fail "no headers in -dev"
    if grep -q "/include/" "$deb/tarnwick_${v}_amd64.deb.contents"; then fail "headers in the runtime package"; fi
    grep -q "/usr/bin/tarnwick$" "$deb/tarnwick_${v}_amd64.deb.contents" || fail "no program"
    grep -q "dist-packages/tarnwick/__init__.py$" "$deb/python3-tarnwick_${v}_all.deb.contents" || fail "no Python client"

    # The libraries in the multiarch directory, each package's copyright and changelog, the manual page
    # compressed and naming the installed docs, shlibs and the ldconfig trigger.
    [[ "$lib" == "$root/usr/lib/$(gcc -print-multiarch)" ]] || fail "the libraries are in ${lib#"$root"}, not the multiarch directory"
    for name in tarnwick tarnwick-dev python3-tarnwick; do
      [[ -s "$root/usr/share/doc/$name/copyright" ]] || fail "$name has no copyright file"
      gzip -t "$root/usr/share/doc/$name/changelog.gz" || fail "$name has no compressed changelog"
    done
    man="$root/usr/share/man/man1/tarnwick.1.gz"
    [[ -s "$man" && ! -e "$root/usr/share/man/man1/tarnwick.1" ]] || fail "the manual page is not compressed"
    for section in "EXIT STATUS" "FILES" "SEE ALSO"; do
      zcat "$man" | grep -q "^\.SH $section" || fail "the manual page has no $section"
    done
    zcat "$man" | grep -q "/usr/share/doc/tarnwick/cli.md" || fail "the manual page does not name the installed docs"
    ctl="$deb/control"
    rm -rf "$ctl"
    dpkg-deb -e "$deb/tarnwick_${v}_amd64.deb" "$ctl"
    grep -q "^libtarnwick $major tarnwick (>= $v)" "$ctl/shlibs" || fail "no shlibs for libtarnwick"
    grep -q "^activate-noawait ldconfig" "$ctl/triggers" || fail "no ldconfig trigger"
    if command -v lintian >/dev/null; then
      # Errors fail the test; warnings are shown.
      lintian --tag-display-limit 0 "$deb"/*.deb >"$deb/lintian.log" 2>&1 || true
      cat "$deb/lintian.log"
      if grep -q "^E: " "$deb/lintian.log"; then fail "lintian finds errors"; fi
    else
      echo "package_test: lintian is not installed, the packages were not checked by it"
    fi

    # Depends names the package of every library that the runtime package's programs and libraries load.
    depends=$(dpkg-deb -f "$deb/tarnwick_${v}_amd64.deb" Depends)
    echo "tarnwick Depends: $depends"
    for elf in "$root/usr/bin/tarnwick" "$lib"/libtarnwick*.so."$v"; do
      for needed in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        case "$needed" in libtarnwick*) continue ;; esac
        path=$(ldconfig -p | awk -v n="$needed" '$1 == n && /x86-64/ && !seen {print $NF; seen = 1}')
        [[ -n "$path" ]] || fail "cannot resolve $needed"
        # dpkg knows a library by one of its paths (the merged /usr makes two of them).
        owner=""
        for candidate in "$path" "$(readlink -f "$path")" "/usr$path"; do
          [[ -n "$owner" ]] || owner=$(dpkg -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1 || true)
        done
        [[ -n "$owner" ]] || fail "no Debian package holds $needed"
        # The package itself, or a name it provides (libspdlog1.10 provides libspdlog1.10-fmt9).
        names="$owner $(dpkg-query -W -f='${Provides}' "$owner" | sed 's/([^)]*)//g; s/,/ /g')"
        found=0
        IFS=',' read -ra entries <<<"$depends"
        for entry in "${entries[@]}"; do
          read -r first _ <<<"$entry"
          for name in $names; do
            if [[ "$first" == "$name" ]]; then found=1; fi
          done
        done
        ((found)) || fail "$(basename "$elf") needs $needed of $owner, which Depends does not name"
      done
    done
    grep -q "tarnwick (= $v)" <<<"$(dpkg-deb -f "$deb/tarnwick-dev_${v}_amd64.deb" Depends)" || fail "-dev does not depend on tarnwick"

    # The unpacked program runs the demo.
    demo="$deb/demo"
    rm -rf "$demo"
    (cd "$deb" && "$root/usr/bin/tarnwick" demo --dir "$demo" --lang en-US >"$deb/demo.log") || { cat "$deb/demo.log" >&2; fail "tarnwick demo failed"; }
    [[ -s "$demo/tarnwick-demo.db" ]] || fail "the demo left no database"
    ;;
  exports)
    # libtarnwick.so exports the public API only: tarnwick:: names that the installed headers declare,
    # none of the internal headers' classes, nothing of fmt, spdlog or std.
    so="$TARNWICK_BUILD/libtarnwick.so.$TARNWICK_VERSION"
    headers="$TARNWICK_BUILD/include/tarnwick"
    nm -D --defined-only -C "$so" | awk '{ $1 = ""; $2 = ""; sub(/^ +/, ""); print }' |
      sed -E 's/^(typeinfo name for |typeinfo for |vtable for |VTT for |non-virtual thunk to |virtual thunk to |guard variable for )//' \
        >"$work/exports.txt"
    count=$(wc -l <"$work/exports.txt")
    echo "libtarnwick.so exports $count symbols"
    ((count > 100)) || fail "libtarnwick.so exports only $count symbols: the public API is missing"
    if grep -v '^tarnwick::' "$work/exports.txt" | head -5 | grep .; then fail "symbols outside tarnwick:: are exported"; fi
    if grep -E '^(fmt|spdlog)::' "$work/exports.txt" | head -5 | grep .; then fail "fmt or spdlog is exported"; fi
    # An internal class anywhere in a name: as the class, an enclosing class or a parameter's type.
    internal='StatementCache|PreparedStatements|RoundingMemo|ListColumns|Direction|NameMemo|ColumnStore|ParameterizeLiterals|BuildListStatement|[A-Za-z_0-9]*Impl'
    if grep -E "\btarnwick::([A-Za-z_0-9]+::)*($internal)\b" "$work/exports.txt" | head -5 | grep .; then fail "internals are exported"; fi
    for name in $(sed -nE 's/^tarnwick::[a-z]+::([A-Za-z_][A-Za-z_0-9]*).*/\1/p' "$work/exports.txt" | sort -u); do
      grep -rqw -- "$name" "$headers" || fail "tarnwick::...::$name is exported but no installed header declares it"
    done
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
echo "package_test $mode: passed"
