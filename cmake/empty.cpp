// Placeholder so a library with no units yet still links.
