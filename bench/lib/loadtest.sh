# Shared pieces of the service load benchmarks (sourced): a throw-away TLS certificate, a service
# with a signed-up user, nginx serving static files, wrk runs with the servers' CPU per request,
# and the statistics printed at the end. The caller sets `work` (a temporary folder) and `conns`,
# `duration` before using them, and kills what it started (`pids`, `ngx_pid`).

# make_cert: $work/cert.pem and $work/key.pem for localhost and 127.0.0.1.
make_cert() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
}

get() { curl -sf --cacert "$work/cert.pem" "$@"; }

# start_service NAME PORT [flags…]: a service with its own data folder ($work/NAME) and one
# signed-up user; sets NAME_pid, NAME_base, NAME_ws and NAME_token.
start_service() {
  local name=$1 port=$2; shift 2
  local data="$work/$name" base="https://127.0.0.1:$port"
  build/service/zentrova-service --listen 127.0.0.1:$port --tls-cert "$work/cert.pem" --tls-key "$work/key.pem" \
    --data "$data" --quiet "$@" 2>"$work/$name.log" &
  local pid=$!
  pids+=("$pid")
  local up=""
  for _ in $(seq 100); do get "$base/api/auth/google/config" >/dev/null && up=1 && break; sleep 0.1; done
  [ -n "$up" ] || { echo "service did not start"; cat "$work/$name.log"; exit 1; }
  local email="bench@example.com"
  get -X POST "$base/api/auth/signup/start" -H 'Content-Type: application/json' \
    -d "{\"name\":\"Bench\",\"email\":\"$email\",\"password\":\"bench-password\",\"ref\":\"\"}" >/dev/null
  local code token ws
  code=$(grep -rh -A2 'code is:' "$data/mail" | grep -oE '^[0-9]{6}' | tail -1)
  token=$(get -X POST "$base/api/auth/signup/verify" -H 'Content-Type: application/json' \
    -d "{\"email\":\"$email\",\"code\":\"$code\"}" | jq -r .access_token)
  ws=$(get "$base/api/workspaces" -H "Authorization: Bearer $token" | jq -r '.[0].id')
  printf -v "${name}_pid" %s "$pid"
  printf -v "${name}_base" %s "$base"
  printf -v "${name}_ws" %s "$ws"
  printf -v "${name}_token" %s "$token"
}

# start_nginx PORT: serves $work/www over TLS; sets ngx_pid and ngx_base.
start_nginx() {
  local port=$1
  mkdir -p "$work/www" "$work/tmp"
  chmod 755 "$work" "$work/www"  # nginx's workers drop root for an unprivileged user
  cat >"$work/nginx.conf" <<NGINX
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  default_type application/json;
  keepalive_requests 1000000;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $work/cert.pem;
    ssl_certificate_key $work/key.pem;
    root $work/www;
  }
}
NGINX
  nginx -c "$work/nginx.conf" -g 'daemon off;' &
  ngx_pid=$!
  ngx_base="https://127.0.0.1:$port"
  local f
  f=$(ls "$work/www" | head -1)
  for _ in $(seq 50); do get "$ngx_base/$f" >/dev/null && break; sleep 0.1; done
  get "$ngx_base/$f" >/dev/null || { echo "nginx did not start"; cat "$work/nginx-error.log"; exit 1; }
}

# CPU ticks (user + system) used so far by the processes given.
cpu_ticks() {
  local total=0 t p
  for p in "$@"; do
    t=$(awk '{print $14 + $15}' /proc/"$p"/stat 2>/dev/null || echo 0)
    total=$((total + t))
  done
  echo "$total"
}
ticks_per_s=$(getconf CLK_TCK)

# load URL PIDS [wrk args…]: sets rps, p99 (ms) and cpu (the servers' CPU µs per request);
# any non-2xx answer or socket error fails the run.
load() {
  local url=$1 servers=$2; shift 2
  local out before
  before=$(cpu_ticks $servers)
  out=$(wrk -t2 -c"$conns" -d"$duration" --latency "$@" "$url")
  local used=$(( $(cpu_ticks $servers) - before ))
  if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then
    echo "wrk reported errors for $url:" >&2
    echo "$out" >&2
    exit 1
  fi
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  local requests
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  cpu=$(awk -v t="$used" -v hz="$ticks_per_s" -v n="$requests" 'BEGIN {printf "%.0f", t / hz * 1e6 / n}')
  p99=$(awk '$1=="99%" {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v=v/1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v=v*1000}; print v}' <<<"$out")
}

nginx_pids() { echo "$ngx_pid $(cat /proc/"$ngx_pid"/task/*/children)"; }

median() { sort -g | awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else printf "%.2f\n", (v[NR/2]+v[NR/2+1])/2}'; }
spread() { sort -g | awk 'NR==1 {lo=$1} {hi=$1} END {print lo "–" hi}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a/b}'; }
