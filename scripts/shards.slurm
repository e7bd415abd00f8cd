#!/usr/bin/env bash
# A Slurm array job that plays the shards of scripts/shards, one array task each. From the
# top folder of the source tree, with the programs built there:
#
#   sbatch --array=0-7 --cpus-per-task=4 scripts/shards.slurm \
#       datagen --shards 8 --games 800000 --out games.txt.xz -- --threads 4 --depth 9 --seed 3
#
# and once every task has ended, the same arguments to scripts/shards join the shards (and play
# again any that failed):
#
#   scripts/shards datagen --shards 8 --games 800000 --out games.txt.xz -- --threads 4 ...
#
# The files must be on a folder that every node sees.
#SBATCH --job-name=orvek-shards
#SBATCH --output=orvek-shard-%A_%a.log
set -euo pipefail
[ -n "${SLURM_ARRAY_TASK_ID:-}" ] || { echo "shards.slurm: submit it with sbatch --array" >&2; exit 2; }
# sbatch runs a copy of this file, so the tree is found from where the job was submitted.
root=${ORVEK_ROOT:-$SLURM_SUBMIT_DIR}
kind=$1
shift
exec "$root/scripts/shards" "$kind" --only "$SLURM_ARRAY_TASK_ID" "$@"
