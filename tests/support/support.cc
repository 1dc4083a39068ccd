// Placeholder; test helpers go here.
