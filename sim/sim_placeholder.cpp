// Replaced by the simulator's firmware sources.
