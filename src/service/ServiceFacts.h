// The service's side of what the builders read of it through servicecore: the cluster's
// security mode, its alarms, the time-zone facts and the service object itself. Whoever
// assembles the daemon calls installServiceFacts once at start-up, before the first build; the
// installed objects then answer from any thread.
#pragma once

void installServiceFacts();
