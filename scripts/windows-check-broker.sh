# shellcheck shell=bash
# The chain's broker for scripts/windows-check-installed.sh, which sources this file: Debian's
# mosquitto on 127.0.0.1 with TLS (a CA and a server certificate for 127.0.0.1 made here), a
# password file with the display's login and the office's, and the ACL of docs/monitoring.md; and
# an office subscriber that reads the display's retained topics as the office would.
# Uses the sourcing script's $work, fail and poll.
# shellcheck disable=SC2154 # $work is the sourcing script's

broker_dir="$work/broker"
broker_pid=""
broker_office_password='office password'
broker_display_password='display password'

# Makes the broker's files, with the logins of the display <tenant>/<display id> and of the office,
# and starts it on a free port: $broker_port.
broker_start() {
    local tenant=$1 display_id=$2
    broker_topics="vantra/$tenant/$display_id"
    mkdir -p "$broker_dir"
    local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    (
        cd "$broker_dir"
        openssl req -x509 "${ec[@]}" -days 2 -subj '/CN=Vantra check CA' -keyout ca.key -out ca.crt
        openssl req "${ec[@]}" -subj /CN=127.0.0.1 -keyout server.key -out server.csr
        echo 'subjectAltName=IP:127.0.0.1' >server.ext
        openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
            -out server.crt
    ) >"$broker_dir/openssl.log" 2>&1 || fail "openssl could not make the broker's certificates: $(tail -n 3 "$broker_dir/openssl.log")"
    mosquitto_passwd -c -b "$broker_dir/passwd" "$tenant/$display_id" "$broker_display_password" ||
        fail "mosquitto_passwd could not write the display's login"
    mosquitto_passwd -b "$broker_dir/passwd" office "$broker_office_password" ||
        fail "mosquitto_passwd could not write the office's login"
    broker_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$broker_dir/acl" <<'EOF'
user office
topic read vantra/#
topic write vantra/+/+/command

pattern write vantra/%u/availability
pattern write vantra/%u/status
pattern write vantra/%u/screenshot
pattern read vantra/%u/command
pattern read vantra/+/all/command
EOF
    # As root, mosquitto would change to its own user, who cannot read this folder.
    local run_as=""
    ((EUID != 0)) || run_as="user root"
    cat >"$broker_dir/mosquitto.conf" <<EOF
per_listener_settings false
allow_anonymous false
password_file $broker_dir/passwd
acl_file $broker_dir/acl
persistence false
log_dest stderr
log_type error
log_type warning
log_type notice
log_type information
$run_as
listener $broker_port 127.0.0.1
cafile $broker_dir/ca.crt
certfile $broker_dir/server.crt
keyfile $broker_dir/server.key
EOF
    /usr/sbin/mosquitto -c "$broker_dir/mosquitto.conf" </dev/null >"$broker_dir/mosquitto.log" 2>&1 &
    broker_pid=$!
    # It says it runs once its listener is open.
    poll broker_started_or_ended
    if ! kill -0 "$broker_pid" 2>/dev/null || ! grep -q ' running' "$broker_dir/mosquitto.log"; then
        fail "mosquitto did not start on 127.0.0.1:$broker_port: $(tail -n 3 "$broker_dir/mosquitto.log")"
    fi
}

broker_started_or_ended() { grep -q ' running' "$broker_dir/mosquitto.log" || ! kill -0 "$broker_pid" 2>/dev/null; }

broker_stop() {
    if [[ -n "$broker_pid" ]] && kill -TERM "$broker_pid" 2>/dev/null; then
        wait "$broker_pid" 2>/dev/null || true
    fi
    broker_pid=""
}

# Gives the installed program the broker machine-wide in the registry key, as a chain provisions it;
# the CA and the password file through Wine's Z: drive.
broker_provision() {
    local tenant=$1 display_id=$2 key=$3
    printf '%s\n' "$broker_display_password" >"$broker_dir/display-password"
    chmod 600 "$broker_dir/display-password"
    local windows_dir
    windows_dir=$(winepath -w "$broker_dir" | tr -d '\r')
    local setting
    for setting in "mqtt_broker_url=mqtts://127.0.0.1:$broker_port" "mqtt_ca_file=$windows_dir\\ca.crt" \
        "mqtt_username=$tenant/$display_id" "mqtt_password_file=$windows_dir\\display-password"; do
        wine reg add "$key" /v "${setting%%=*}" /t REG_SZ /d "${setting#*=}" /f >/dev/null 2>&1 ||
            fail "cannot store ${setting%%=*} in $key"
    done
}

# Prints the retained message of the display's topic, as the office reads it (nothing if none).
broker_retained() {
    mosquitto_sub -h 127.0.0.1 -p "$broker_port" --cafile "$broker_dir/ca.crt" -u office -P "$broker_office_password" \
        -t "$broker_topics/$1" --retained-only -C 1 -W 5 2>/dev/null || true
}
broker_availability_is() { [[ "$(broker_retained availability)" == "$1" ]]; }
# The health's JSON with its verdict in "state", and the time it was sent.
broker_status_has_verdict() {
    broker_retained status | python3 -c '
import json, sys
status = json.load(sys.stdin)
sys.exit(0 if status.get("state") in ("ok", "degraded", "failing") and status.get("time") else 1)' 2>/dev/null
}
