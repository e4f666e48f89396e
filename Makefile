# Two entry points; everything else is CMake.
.PHONY: demo test ci-werror

demo:
	cmake --preset default >/dev/null
	cmake --build --preset default
	rm -rf build/demo && mkdir -p build/demo
	cp examples/ORVEL_da examples/INPUT.USR build/demo/
	cd build/demo && { ../default/gridinterp; echo "gridinterp exit status: $$?"; }
	@echo "--- build/demo/OUTPUT.USR ---"
	@cat build/demo/OUTPUT.USR

test:
	cmake --preset default >/dev/null
	cmake --build --preset default
	ctest --preset default

ci-werror:
	cmake --preset ci >/dev/null
	cmake --build --preset ci
