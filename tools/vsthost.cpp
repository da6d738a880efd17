// Placeholder until the VST 2 host layer lands.
