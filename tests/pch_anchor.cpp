// The precompiled header the tests share is built with this file; it has no code of its own.
