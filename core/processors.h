// How many processors this process may run on.
#pragma once

namespace pixlette {

// The processors this process may run on (its affinity, which a container or
// taskset may narrow): the number of workers a batch uses unless told
// otherwise. At least 1.
int ProcessorCount();

}  // namespace pixlette
