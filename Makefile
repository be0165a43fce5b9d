# Front door: `make run` builds what is missing and runs the product; `make test` runs every test.
.PHONY: run test bench setup

run:
	@scripts/run

test:
	@scripts/test

bench:
	@scripts/bench

setup:
	@scripts/setup
