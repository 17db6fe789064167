# The two commands of the README: `make run` and `make test`.
BUILD      ?= build
BENCHBUILD ?= build-bench
ASANBUILD  ?= build-asan
FUZZBUILD  ?= build-fuzz
COVBUILD   ?= build-coverage
PKGBUILD   ?= build-package
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
CTEST_ARGS ?=
# make package-check PACKAGE_CHECK=--install also installs the packages for real (dpkg -i),
# runs them once and purges them: for a throwaway machine such as CI's.
PACKAGE_CHECK ?=
# Arguments for kxhost under `make run`: make run ARGS="--user viewer"
ARGS       ?=

.PHONY: deps configure build test run bench test-sanitize fuzz-smoke coverage package package-check clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

run: build
	@scripts/run-host $(BUILD) $(ARGS)

bench: deps
	@cmake -S . -B $(BENCHBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BENCH=ON -DKX_TESTS=OFF >/dev/null
	@cmake --build $(BENCHBUILD) -j $(JOBS)
	@scripts/run-benches $(BENCHBUILD)

test-sanitize:
	@KX_WITH_CLANG=1 scripts/install-deps
	@CC=clang CXX=clang++ cmake -S . -B $(ASANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON >/dev/null
	@cmake --build $(ASANBUILD) -j $(JOBS)
	@cd $(ASANBUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

fuzz-smoke:
	@KX_WITH_CLANG=1 scripts/install-deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) -G Ninja -DKX_FUZZ=ON -DKX_TESTS=OFF >/dev/null
	@cmake --build $(FUZZBUILD) -j $(JOBS) --target kx_fuzz
	@scripts/run-fuzz $(FUZZBUILD)

# Line and branch coverage of the whole test run, per folder (a measurement, no gate).
coverage:
	@KX_WITH_COVERAGE=1 scripts/install-deps
	@cmake -S . -B $(COVBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKX_COVERAGE=ON >/dev/null
	@cmake --build $(COVBUILD) -j $(JOBS)
	@find $(COVBUILD) -name '*.gcda' -delete
	@cd $(COVBUILD) && ctest -j $(JOBS) $(CTEST_ARGS) >/dev/null || \
		(cd $(COVBUILD) && ctest --rerun-failed --output-on-failure; exit 1)
	@scripts/coverage-report $(COVBUILD)

# The Debian packages kxhost and kxserver ($(PKGBUILD)/packages/*.deb), built in Release with
# Debian's hardening flags, as a Debian package would be; and their check: unpacked into a
# temporary root, the installed programs run once, the unit verified, lintian.
package: deps
	@DEB_BUILD_MAINT_OPTIONS=hardening=+all scripts/configure-package $(PKGBUILD) $(CMAKE_ARGS)
	@cmake --build $(PKGBUILD) -j $(JOBS)
	@cd $(PKGBUILD) && cpack -G DEB >/dev/null && ls -1 $$PWD/packages/*.deb

package-check: package
	@scripts/package-check $(PKGBUILD)/packages $(PACKAGE_CHECK)

clean:
	rm -rf $(BUILD) $(BENCHBUILD) $(ASANBUILD) $(FUZZBUILD) $(COVBUILD) $(PKGBUILD)
