#!/usr/bin/env bash
# Installs what building and testing kel needs on a Debian 12 machine, as root.
# Idempotent: every step first checks whether its work is already done.
set -euo pipefail

need_apt=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi

# wine64 and the 64-bit cross compiler serve machines whose kernel cannot run
# 32-bit Linux programs (wine32 then cannot start): the tests run a 64-bit build.
# fonts-wine holds Wine's own fonts, Marlett among them: without it the title
# bar's buttons draw the letters "0 1 r" instead of their symbols (a
# recommendation of wine that --no-install-recommends leaves out;
# tools/wine_env.sh copies Marlett into each prefix, where Wine looks).
# iproute2's ss names the program that holds a device-server port
# (tools/wine_env.sh). tmux gives kelcli a real terminal (a Wine console) in
# the tests. g++ builds the native Linux kelcli; dpkg-dev gives CPack its
# package's dependencies (dpkg-shlibdeps); lintian checks that package; unzip
# is Debian's, which the release zip's file names must survive. The release:
# osslsigncode signs the programs and the MSI, wixl and msitools build the
# MSI, faketime runs them at one fixed time (they write the time into the MSI).
# The station's database tests start a PostgreSQL server of their own
# (postgresql) and reach it through unixODBC with psqlODBC (unixodbc,
# odbc-postgresql).
for p in cmake g++ dpkg-dev lintian unzip osslsigncode wixl msitools faketime g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 fonts-wine xvfb lrzsz locales fonts-nanum python3 googletest x11-apps imagemagick xdotool iproute2 tmux postgresql unixodbc odbc-postgresql; do
    have_pkg "$p" || need_apt+=("$p")
done

if [ ${#need_apt[@]} -gt 0 ]; then
    echo "setup: installing ${need_apt[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${need_apt[@]}"
fi

# kelcli.exe under wine32 reaches the database through Wine's odbc32, which
# forwards to the host's unixODBC of its own width: the 32-bit driver manager
# and psqlODBC. libpq5:i386 must be the very version of the installed amd64
# one (a newer one would upgrade the server's library beside it).
if dpkg --print-foreign-architectures | grep -qx i386; then
    need_i386=()
    for p in libodbc2:i386 odbc-postgresql:i386; do
        have_pkg "$p" || need_i386+=("$p")
    done
    pq_version=$(dpkg-query -W -f='${Version}' libpq5:amd64 2>/dev/null || true)
    if [ -n "$pq_version" ] && [ "$(dpkg-query -W -f='${Version}' libpq5:i386 2>/dev/null || true)" != "$pq_version" ]; then
        need_i386+=("libpq5:i386=$pq_version")
    fi
    if [ ${#need_i386[@]} -gt 0 ]; then
        echo "setup: installing ${need_i386[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q
        apt-get install -y -q --no-install-recommends "${need_i386[@]}"
    fi
fi

# Korean locale: Wine takes its ANSI code page (949) from LANG=ko_KR.UTF-8 only
# once the locale has been generated.
if ! locale -a 2>/dev/null | grep -qi '^ko_KR\.utf-\?8$'; then
    sed -i 's/^# *\(ko_KR.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ko_KR.UTF-8 UTF-8' /etc/locale.gen || echo 'ko_KR.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen
fi
echo "setup: ready"
