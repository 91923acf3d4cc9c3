// The analog gateway's start-up data.
#include "xml/Axg2400Defaults.h"

#include <utility>

std::mutex Axg2400Defaults::m_lock;
std::string Axg2400Defaults::m_DefaultTags;
Axg2400Defaults::PortDetailsMap Axg2400Defaults::axg2400PortDetailsMap;

// Returns a copy taken under the lock, so a concurrent set() cannot change the text while it is
// read.
std::string Axg2400Defaults::defaultTags() {
  std::scoped_lock guard(m_lock);
  return m_DefaultTags;
}

Axg2400Defaults::PortDetailsMap Axg2400Defaults::portDetails() {
  std::scoped_lock guard(m_lock);
  return axg2400PortDetailsMap;
}

// Both values are replaced under one lock, so a reader never pairs the tags of one set with the
// ports of another.
void Axg2400Defaults::set(std::string defaultTags, PortDetailsMap portDetails) {
  std::scoped_lock guard(m_lock);
  m_DefaultTags = std::move(defaultTags);
  axg2400PortDetailsMap = std::move(portDetails);
}
