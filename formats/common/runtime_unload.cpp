// Linked into every Linux plug-in binary that carries its own copy of the C++
// runtime. That copy sets aside a pool at load time from which it can still throw
// when memory runs out; nothing gives the pool back when a host unloads the binary,
// so a host that scans or re-instantiates plug-ins in one process would lose it at
// every load. The runtime's own release call hands it back as the binary goes.
//
// [the thread that unloads the binary] Runs after every instance is gone, when no
// code of the binary can throw any more.

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

__attribute__((destructor)) void releaseRuntimePool() { __gnu_cxx::__freeres(); }

}  // namespace
