// Placeholder; replaced by the POSIX platform layer.
