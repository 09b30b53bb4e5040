#!/usr/bin/env bash
# Starts a private CUPS scheduler on 127.0.0.1 at a free port for the tests,
# with one file-backed queue whose only filter passes the PDF through, so a
# printed page comes back as the PDF the program drew. Everything it makes
# lives in DIR. Prints the shell lines that point Qt and the lp tools at it,
# name the queue and its output file, and the command that stops it.
# Usage: eval "$(scripts/start-cups.sh DIR)"
set -euo pipefail

dir=${1:?usage: start-cups.sh DIR}
command -v cupsd >/dev/null || [ -x /usr/sbin/cupsd ] || { echo "cupsd not found (package cups)" >&2; exit 1; }
cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
lpadmin=$(command -v lpadmin || echo /usr/sbin/lpadmin)
queue=tcpsrv-test

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
mkdir -p "$dir/etc/ppd" "$dir/spool/tmp" "$dir/cache" "$dir/state/certs" "$dir/log" "$dir/out"
output="$dir/out/$queue.pdf"

# As root the scheduler runs its filters as lp, which must reach the spool
# and write the output; as anyone else everything runs as that user.
user=$(id -un)
group=$(id -gn)
if [ "$(id -u)" -eq 0 ]; then
  user=lp
  group=lp
  chmod a+x "$(dirname "$dir")" "$dir"
  chown -R lp:lp "$dir/out"
fi

# The scheduler wants an admin group apart from its own; nobody needs it
# here (the policy lets anyone on loopback manage the queue).
admin_group=root
if [ "$group" = root ]; then admin_group=nogroup; fi

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')

cat >"$dir/cupsd.conf" <<EOF
Listen 127.0.0.1:$port
ServerName 127.0.0.1
LogLevel warn
WebInterface No
Browsing Off
BrowseLocalProtocols none
DefaultAuthType None
DefaultEncryption Never
PreserveJobFiles No
PreserveJobHistory Yes
MaxJobs 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF

cat >"$dir/cups-files.conf" <<EOF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
FileDevice Yes
User $user
Group $group
SystemGroup $admin_group
LogFilePerm 0644
EOF

# One page size, the 80 mm roll of the slips; the only filter is CUPS's
# pass-through, so the PDF reaches the file unchanged.
cat >"$dir/$queue.ppd" <<'EOF'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TCPSRVTS.PPD"
*Manufacturer: "tcpsrv"
*Product: "(tcpsrv test queue)"
*ModelName: "tcpsrv PDF file"
*ShortNickName: "tcpsrv PDF file"
*NickName: "tcpsrv PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*cupsFilter: "application/pdf 0 gziptoany"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Roll80
*PageSize Roll80/80 mm roll: "<</PageSize[227 425]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Roll80
*PageRegion Roll80/80 mm roll: "<</PageSize[227 425]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Roll80
*ImageableArea Roll80/80 mm roll: "0 0 227 425"
*DefaultPaperDimension: Roll80
*PaperDimension Roll80/80 mm roll: "227 425"
EOF

"$cupsd" -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
pid=$!
echo "$pid" >"$dir/cupsd.pid"

# Ready once it answers on its port.
for _ in $(seq 1 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "cupsd ended at start:" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
    exit 1
  fi
  if lpstat -h "127.0.0.1:$port" -r 2>/dev/null | grep -q 'is running'; then break; fi
  sleep 0.1
done
if ! lpstat -h "127.0.0.1:$port" -r 2>/dev/null | grep -q 'is running'; then
  echo "cupsd does not answer on 127.0.0.1:$port" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
fi

CUPS_SERVER=127.0.0.1:$port "$lpadmin" -p "$queue" -E -v "file:$output" -P "$dir/$queue.ppd" \
  >"$dir/log/lpadmin.out" 2>&1 || { cat "$dir/log/lpadmin.out" >&2; kill "$pid"; exit 1; }

# A second queue whose only paper is A4, for pages drawn on a queue's own paper.
a4_queue=tcpsrv-a4
a4_output="$dir/out/$a4_queue.pdf"
sed -e 's/Roll80/A4/g' -e 's/80 mm roll/A4/g' -e 's/227 425/595 842/g' -e 's/TCPSRVTS/TCPSRVA4/' \
  "$dir/$queue.ppd" >"$dir/$a4_queue.ppd"
CUPS_SERVER=127.0.0.1:$port "$lpadmin" -p "$a4_queue" -E -v "file:$a4_output" -P "$dir/$a4_queue.ppd" \
  >>"$dir/log/lpadmin.out" 2>&1 || { cat "$dir/log/lpadmin.out" >&2; kill "$pid"; exit 1; }

echo "export CUPS_SERVER='127.0.0.1:$port'"
echo "export TCPSRV_TEST_CUPS_QUEUE='$queue'"
echo "export TCPSRV_TEST_CUPS_OUTPUT='$output'"
echo "export TCPSRV_TEST_CUPS_A4_QUEUE='$a4_queue'"
echo "export TCPSRV_TEST_CUPS_A4_OUTPUT='$a4_output'"
echo "export TCPSRV_TEST_CUPS_PID='$pid'"
echo "export TCPSRV_TEST_CUPS_STOP='kill $pid'"
