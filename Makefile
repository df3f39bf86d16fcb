# Tactivo: `make run` installs, builds and starts; `make test` installs, builds and runs every test.
BUILD_DIR ?= build
TSAN_DIR  ?= build-tsan
JOBS      ?= $(shell nproc)

# Debian 12 packages the tree needs.
PACKAGES = cmake ninja-build g++ pkg-config \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libpugixml-dev libicu-dev libsqlite3-dev \
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libsndfile1-dev \
  librtaudio-dev jackd2 \
  espeak-ng locales

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build test test-tsan bench run clean

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-tsan

# The engine tests again under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTACTIVO_TSAN=ON
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L engine

bench: build
	@for b in $(BUILD_DIR)/bench_*; do [ -x "$$b" ] && "$$b"; done; true

run: build
	@echo "The Tactivo program is not built yet; 'make test' runs the library's tests."

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR)
