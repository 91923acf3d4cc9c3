#!/bin/sh
# Stand-in for the platform's IPv6-settings script ("show_ipv6_settings.sh -i"): the service
# only reads its exit status (0: IPv6 enabled) and what it prints. The answer is chosen by the
# environment variable QTFTP_IPV6_ENABLED ("1": enabled), else by the file
# $QTFTP_ROOT/etc/ipv6_enabled (present: enabled); by default IPv6 is disabled (status 1).
if [ "${QTFTP_IPV6_ENABLED:-}" = "1" ] || [ -e "${QTFTP_ROOT:-}/etc/ipv6_enabled" ]; then
  echo "IPv6 is enabled"
  exit 0
fi
echo "IPv6 is disabled"
exit 1
