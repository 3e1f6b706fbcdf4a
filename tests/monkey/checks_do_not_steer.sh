#!/usr/bin/env bash
# A check of the monkey reads and changes nothing that a later key depends
# on: a run checked at every key from half way takes the path of the same
# run checked every 1,000 keys (the same starts, hand-overs, printed lines,
# records and keys by screen).
# Usage: checks_do_not_steer.sh VELM_MONKEY SEED KEYS
monkey=$1 seed=$2 keys=$3
path() {
    "$monkey" --seed "$seed" --keys "$keys" "$@" | grep -E 'keys in|keys by screen|FINDING' |
        sed -E 's/ in [0-9.]+ s \([0-9]+ keys\/s\)//; s/[0-9]+ checks, //'
}
checked_now_and_then=$(path)
checked_at_every_key=$(path --check-every 1 --check-from $((keys - 1000)))
if [ -z "$checked_now_and_then" ] || [ "$checked_now_and_then" != "$checked_at_every_key" ]; then
    printf 'the checks steered the run:\n%s\n---\n%s\n' "$checked_now_and_then" "$checked_at_every_key"
    exit 1
fi
echo "same path: $checked_now_and_then"
