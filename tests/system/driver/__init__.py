"""The driver of the desktop checks: processes and deadlines, the X display,
keys and windows, the project's facts, and the buses a screen reader uses.

Plain Python with no test framework inside, so that benchmarks and one-off
runs (the Orca transcript) can use it as the checks do.
"""
