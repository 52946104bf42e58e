"""A module without tests: nothing ran, which is no pass."""
