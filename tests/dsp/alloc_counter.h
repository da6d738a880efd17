// Counts every allocation of the test program (operator new is replaced in
// alloc_counter.cpp), so that tests can check that a call allocates nothing.
#pragma once

namespace dsptest {
long allocationCount();
}
