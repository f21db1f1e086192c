// Anchor of the platform library; every area adds its own translation units.
