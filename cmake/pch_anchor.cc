// Anchors a set of precompiled headers (see pch.cmake); it has no code of its own.
