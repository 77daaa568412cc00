// The processor pool: a few threads share the source folders' event
// processors (Monitoring.h says which thread serves which folder).
#pragma once

// Thread routine of one pool thread; parameter: pointer to its place in the
// pool (an int). It serves folders place, place + processorPoolSize, ... in
// turn, one step of each, and ends after the shutdown began, once the record
// in hand is done.
int processorPoolThread(void* parameter);
