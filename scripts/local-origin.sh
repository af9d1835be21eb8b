# Shell functions, to be sourced: a local CA made with openssl, and nginx
# serving a catalogue origin over HTTPS on a free loopback port.
#
#   make_local_ca DIR             DIR/ca.pem signs DIR/server.pem (127.0.0.1, localhost)
#   start_origin ORIGIN PKI STATE serves ORIGIN; sets ORIGIN_URL, ORIGIN_PORT, ORIGIN_PID
#   stop_origin                   stops it
#
# update.json is served with "Cache-Control: no-cache", packages as immutable,
# and nothing else in ORIGIN is served: the caching an operator should set up.
# ORIGIN_RATE (for example 4m) limits each package transfer to that many
# bytes a second, so that a download can be watched.

make_local_ca() {
  local dir="$1"
  mkdir -p "$dir"
  # Kept while the server certificate has more than a day to live.
  if [ -f "$dir/ca.pem" ] && [ -f "$dir/server.key" ] &&
    openssl x509 -checkend 86400 -noout -in "$dir/server.pem" >/dev/null 2>&1; then
    return 0
  fi
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 825 \
    -subj "/CN=Vexalo Karaoke local CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req "${ec[@]}" -keyout "$dir/server.key" -out "$dir/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
  printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" "basicConstraints=CA:FALSE" \
    "keyUsage=digitalSignature" "extendedKeyUsage=serverAuth" >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -out "$dir/server.pem" -days 90 -extfile "$dir/server.ext" 2>/dev/null
  chmod 600 "$dir/ca.key" "$dir/server.key"
}

# PATH as an nginx string: in double quotes, with its double quotes and
# backslashes escaped. nginx would read a "$" as the start of a variable, and
# has no escape for it; such a path, or one with a line break, is refused.
_nginx_path() {
  local path="$1"
  case "$path" in
    *'$'* | *$'\n'* | *$'\r'*)
      echo "local-origin.sh: nginx cannot be given a path holding \$ or a line break: $path" >&2
      return 1 ;;
  esac
  path="${path//\\/\\\\}"
  path="${path//\"/\\\"}"
  printf '"%s"' "$path"
}

_port_in_use() {
  (: <"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

start_origin() {
  local origin="$1" pki="$2" state="$3" try port
  local q_origin q_cert q_key
  q_origin="$(_nginx_path "$origin")" || return 1
  q_cert="$(_nginx_path "$pki/server.pem")" || return 1
  q_key="$(_nginx_path "$pki/server.key")" || return 1
  mkdir -p "$state"
  for try in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    _port_in_use "$port" && continue
    # The server's own files are named relative to its prefix, STATE (-p).
    cat >"$state/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log error.log warn;
pid nginx.pid;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path body;
    proxy_temp_path proxy;
    fastcgi_temp_path fastcgi;
    uwsgi_temp_path uwsgi;
    scgi_temp_path scgi;
    types { application/json json; application/zip zip; }
    sendfile on;
    server {
        listen 127.0.0.1:$port ssl;
        server_name 127.0.0.1 localhost;
        ssl_certificate $q_cert;
        ssl_certificate_key $q_key;
        root $q_origin;
        location = /update.json { add_header Cache-Control "no-cache" always; }
        location ~ "^/k[1-9][0-9]*\.zip\$" {
            add_header Cache-Control "public, max-age=31536000, immutable" always;
            ${ORIGIN_RATE:+limit_rate $ORIGIN_RATE;}
        }
        location / { return 404; }
    }
}
CONF
    /usr/sbin/nginx -e "$state/error.log" -p "$state/" -c "$state/nginx.conf" &
    ORIGIN_PID=$!
    local waited
    for waited in $(seq 50); do
      if _port_in_use "$port"; then
        ORIGIN_PORT=$port
        ORIGIN_URL="https://127.0.0.1:$port"
        return 0
      fi
      kill -0 "$ORIGIN_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$ORIGIN_PID" 2>/dev/null || true
    wait "$ORIGIN_PID" 2>/dev/null || true
  done
  echo "could not start nginx; see $state/error.log" >&2
  return 1
}

stop_origin() {
  if [ -n "${ORIGIN_PID:-}" ]; then
    kill "$ORIGIN_PID" 2>/dev/null || true
    wait "$ORIGIN_PID" 2>/dev/null || true
    ORIGIN_PID=""
  fi
}
