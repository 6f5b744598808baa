#pragma once
// Diagnostic trace points. Lines begin with "[Class.Method]"; the delivered program
// writes them nowhere, so both entry points compile to nothing.
namespace Trace {
inline void Text(const char*) {}
template <typename... TArgs> inline void Format(const char*, TArgs&&...) {}
} // namespace Trace
