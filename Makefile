# Two entry points for a fresh machine: `make demo` and `make test`.
# Each installs what it needs (Debian packages, CPython 3.12 from pyenv in
# .venv, Python dependencies), builds incrementally and runs.

SHELL := /bin/bash
.SHELLFLAGS := -eo pipefail -c
# coinor-cbc and glpk-utils: the CBC and GLPK solvers, which the tests run as independent LP readers.
APT_PACKAGES := build-essential pkg-config libzstd-dev libicu-dev libtsl-ordered-map-dev doctest-dev libboost-dev \
  coinor-cbc glpk-utils
PYENV_ROOT ?= $(or $(shell pyenv root 2>/dev/null),$(HOME)/.pyenv)
VENV := .venv
PY := $(VENV)/bin/python
STAMPS := .make
BUILD_DIR := build/cp312
ASAN_DIR := build/asan

.PHONY: all build test demo layers cpp-tests pytest wheel asan asan-build fuzz bench bench-build bench-quick clean

all: build

# The stamp holds the package list: an edit of the Makefile re-checks the
# packages (quickly), and only a changed list renews the stamp.
$(STAMPS)/apt: Makefile
	@mkdir -p $(STAMPS)
	@if ! dpkg -s $(APT_PACKAGES) >/dev/null 2>&1; then \
	  echo "Installing Debian packages: $(APT_PACKAGES)"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(APT_PACKAGES) >/dev/null; \
	fi
	@if [ "$$(cat $@ 2>/dev/null)" != "$(APT_PACKAGES)" ]; then echo "$(APT_PACKAGES)" > $@; fi

$(PY):
	@py312=$$(ls -d $(PYENV_ROOT)/versions/3.12.*/bin/python3.12 2>/dev/null | sort -V | tail -n 1); \
	if [ -z "$$py312" ]; then \
	  echo "Installing CPython 3.12 with pyenv"; \
	  pyenv install -s 3.12 && py312=$$(ls -d $(PYENV_ROOT)/versions/3.12.*/bin/python3.12 | sort -V | tail -n 1); \
	fi; \
	echo "Creating $(VENV) from $$py312"; \
	"$$py312" -m venv $(VENV)

$(STAMPS)/pydeps: requirements-dev.txt | $(PY)
	@mkdir -p $(STAMPS)
	$(PY) -m pip install -q -r requirements-dev.txt 2>&1 | sed '/^WARNING: Location/d'
	@$(PY) -c 'import pytest, sqids, numpy'
	@touch $@

$(STAMPS)/configured: CMakeLists.txt pyproject.toml $(STAMPS)/apt $(STAMPS)/pydeps
	$(PY) -m pip install -q --no-build-isolation --no-deps -e . -Cbuild-dir=$(BUILD_DIR) 2>&1 | sed '/^WARNING: Location/d'
	@test -f $(BUILD_DIR)/build.ninja
	@touch $@

build: $(STAMPS)/configured
	@PATH=$(CURDIR)/$(VENV)/bin:$$PATH cmake --build $(BUILD_DIR)
	@cmake --install $(BUILD_DIR) --prefix "$$($(PY) -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])')" >/dev/null

# No file includes a header of a layer above its own.
layers:
	@python3 tools/check_layers.py src

cpp-tests: build
	@$(BUILD_DIR)/core_tests

pytest: build
	$(PY) -m pytest

test: layers cpp-tests pytest bench-quick wheel

# The wheel others install, in dist/: scikit-build-core packs the build
# above (same build directory, so nothing is compiled again), auditwheel
# repairs it to a manylinux tag with libzstd and ICU inside, and
# tests/wheel_check.py installs it into a fresh venv and runs the README's
# example there. Each step is redone only when its inputs changed.
WHEEL_INPUTS = $(BUILD_DIR)/liborvane.so $(wildcard $(BUILD_DIR)/_core.*.so) $(wildcard src/orvane/*.py) pyproject.toml \
  CMakeLists.txt

wheel: build
	@$(MAKE) --no-print-directory $(STAMPS)/wheel-checked

$(STAMPS)/wheel: $(WHEEL_INPUTS)
	@rm -rf build/wheel dist
	$(PY) -m pip wheel -q --no-build-isolation --no-deps --no-cache-dir -w build/wheel -Cbuild-dir=$(BUILD_DIR) . \
	  2>&1 | sed '/^WARNING: Location/d'
	@PATH=$(CURDIR)/$(VENV)/bin:$$PATH auditwheel repair -w dist build/wheel/*.whl >build/wheel/repair.log 2>&1 \
	  || { cat build/wheel/repair.log; exit 1; }
	@ls -l dist/*.whl
	@touch $@

$(STAMPS)/wheel-checked: $(STAMPS)/wheel README.md tests/wheel_check.py
	$(PY) -m pytest -p no:cacheprovider tests/wheel_check.py
	@touch $@

demo: build
	@for f in examples/*.py; do echo "== $$f"; $(PY) $$f || exit 1; done

# The package built under AddressSanitizer and UBSan, in $(ASAN_DIR)/pkg.
asan-build: $(STAMPS)/apt $(STAMPS)/pydeps
	@PATH=$(CURDIR)/$(VENV)/bin:$$PATH cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DORVANE_SANITIZE=ON -DPython_EXECUTABLE=$(CURDIR)/$(PY) -DORVANE_MODULE_DIR=$(CURDIR)/$(ASAN_DIR)/pkg/orvane >/dev/null
	@mkdir -p $(ASAN_DIR)/pkg/orvane && cp src/orvane/*.py $(ASAN_DIR)/pkg/orvane/
	@PATH=$(CURDIR)/$(VENV)/bin:$$PATH cmake --build $(ASAN_DIR)

# Python on the sanitized package.
ASAN_RUN := ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libstdc++.so)" \
	  ORVANE_TEST_PACKAGE_DIR=$(CURDIR)/$(ASAN_DIR)/pkg

# Core and tests under AddressSanitizer and UBSan.
asan: asan-build
	ASAN_OPTIONS=detect_leaks=1 $(ASAN_DIR)/core_tests
	$(ASAN_RUN) ORVANE_TEST_HOOKS_DIR=$(CURDIR)/$(ASAN_DIR)/testhooks $(PY) -m pytest -p no:cacheprovider

# The fuzzer of the blob decoders and the LP reader on the sanitized build for
# FUZZ_SECONDS, inputs drawn from FUZZ_SEED, over the FUZZ_TARGETS given
# (comma-separated; all when empty); failing inputs land in fuzz/failures
# (see fuzz/README.md).
FUZZ_SECONDS ?= 60
FUZZ_SEED ?= 1
FUZZ_TARGETS ?=
fuzz: asan-build
	$(ASAN_RUN) ORVANE_TEST_HOOKS_DIR=$(CURDIR)/$(ASAN_DIR)/testhooks $(PY) fuzz/blob_fuzz.py --seconds $(FUZZ_SECONDS) \
	  --seed $(FUZZ_SEED) --targets "$(FUZZ_TARGETS)" --state $(ASAN_DIR)/fuzz-state

# The peers the benchmarks compare against. The tests never import them; the
# quick run of the benchmarks in `make test` does, so that neither side of a
# benchmark can break unseen. Pinned, so that a release of a peer cannot
# break the build; highspy and dimod as requirements-dev.txt pins them.
BENCH_PEERS := amplify==1.7.3 pyoptinterface==0.6.1 dimod==0.12.24 highspy==1.16.0

$(STAMPS)/benchdeps: $(STAMPS)/pydeps Makefile
	$(PY) -m pip install -q $(BENCH_PEERS) 2>&1 | sed '/^WARNING: Location/d'
	@$(PY) -c "import amplify, pyoptinterface, dimod, highspy"
	@touch $@

# The C++ benchmarks of bench/cpp, in the build directory beside the module.
bench-build: build
	@PATH=$(CURDIR)/$(VENV)/bin:$$PATH cmake $(BUILD_DIR) -DORVANE_BENCH=ON >/dev/null
	@PATH=$(CURDIR)/$(VENV)/bin:$$PATH cmake --build $(BUILD_DIR)

# Each benchmark as f, and the command that runs it as run.
BENCHES = $(BUILD_DIR)/*_bench bench/bench_*.py
BENCH_RUN = run=$$f; case $$f in *.py) run="$(PY) $$f";; esac

bench: bench-build $(STAMPS)/benchdeps
	@for f in $(BENCHES); do $(BENCH_RUN); echo "== $$f"; $$run || exit 1; done

# Every benchmark once at its quick size (ORVANE_BENCH_QUICK, see
# bench/timing.py): fails when one raises or exits non-zero, and shows that
# one's output; the figures of a quick run mean nothing, so the others' are
# not shown.
bench-quick: bench-build $(STAMPS)/benchdeps
	@for f in $(BENCHES); do $(BENCH_RUN); \
	  out=$$(ORVANE_BENCH_QUICK=1 $$run 2>&1) || { echo "$$out"; echo "bench-quick: $$f failed"; exit 1; }; \
	done
	@echo "bench-quick: every benchmark ran to its end"

clean:
	rm -rf build dist $(STAMPS)
