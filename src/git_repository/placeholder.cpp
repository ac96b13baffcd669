// Placeholder translation unit; the real sources of this module replace it.
