#pragma once
/// How short of memory the machine is, in the three steps the supervisor reacts to:
/// normal, warning (give memory back when idle) and critical (give it back now).
/// Ordered from least to most pressure, so levels compare with < and >.

enum class MemoryLevel { Normal, Warning, Critical };
