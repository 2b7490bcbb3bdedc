#!/usr/bin/env bash
# Runs one parameter block as JOBS independent jobs of REPS replicates each with GNU parallel,
# one seed and one folder per job, then merges the jobs' files into one set whose replicate
# numbers run on: replicate r of job j becomes replicate (j - 1) * REPS + r.
#
# usage: examples/parallel.sh BLOCK JOBS REPS [FLAG...]
#   BLOCK  the parameter block; its own N option is overridden by REPS
#   JOBS   the number of jobs; job j runs with --seed SEED + j - 1 in OUT/job<j>
#   REPS   replicates per job
#   FLAG   further flags for every job, such as --vcf var or --trees trees.txt
#
# environment:
#   COALWEAVE      the program (default: coalweave on the PATH)
#   OUT            the folder of the whole run (default: parallel-run); the merged set is
#                  written to OUT/merged
#   SEED           the seed of job 1 (default: 1)
#   PARALLEL_OPTS  further options for GNU parallel, for example "-j 8", or
#                  "--sshlogin 8/host1,8/host2" to spread the jobs over machines (OUT must then
#                  lie on a file system that every machine sees under the same path, and
#                  COALWEAVE must name the program on each of them); quoted words stay one
#                  word, as in the shell: "--ssh 'ssh -p 2222' --sshlogin host1"
#
# The program must answer --version before any job starts.
#
# Merging: a file whose name ends in a replicate number before its extension (res1.txt,
# bc2.tre, var1.vcf, var1.vcf.gz.csi, A1.txt, ...) is copied under its new number; every other
# file of a job (the trees file, the coalescent-times file, the ms form and the statistics
# table, the job's standard output and standard error) is appended to the file of the same name
# in OUT/merged, in job order, the ms form and the table with their header lines once and the
# table's replicates numbered on. So name the whole-run files without a digit before the
# extension, and give the block an output name without a folder.
set -euo pipefail

if [ $# -lt 3 ]; then
  sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 1
fi
block=$1
jobs=$2
reps=$3
shift 3
coalweave=${COALWEAVE:-coalweave}
out=${OUT:-parallel-run}
seed=${SEED:-1}

case $jobs$reps in
  *[!0-9]* | "") echo "JOBS and REPS must be whole numbers" >&2; exit 1 ;;
esac
[ -r "$block" ] || { echo "Cannot read the block: $block" >&2; exit 1; }
command -v parallel > /dev/null || { echo "GNU parallel is not installed" >&2; exit 1; }
if ! "$coalweave" --version > /dev/null 2>&1; then
  echo "Cannot run the program: $coalweave ('$coalweave --version' failed; COALWEAVE names it)" >&2
  exit 1
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
case $coalweave in
  */*) coalweave=$(cd "$(dirname "$coalweave")" && pwd)/$(basename "$coalweave") ;;
esac
# The options as the shell would split them: quotes keep a word with blanks whole. xargs reads
# quotes that way without running anything in them.
parallel_opts=()
if [ -n "${PARALLEL_OPTS:-}" ]; then
  if ! words=$(printf '%s' "$PARALLEL_OPTS" | xargs -r printf '%s\n' 2> /dev/null); then
    echo "PARALLEL_OPTS has an unmatched quote: $PARALLEL_OPTS" >&2
    exit 1
  fi
  if [ -n "$words" ]; then
    while IFS= read -r word; do parallel_opts+=("$word"); done <<< "$words"
  fi
fi
rm -rf "$out/merged"
mkdir -p "$out/merged"
for ((j = 1; j <= jobs; j++)); do
  rm -rf "$out/job$j"
  mkdir -p "$out/job$j"
  # A later option of the block overrides an earlier one.
  { cat "$block"; printf '\nN%d\n' "$reps"; } > "$out/job$j/job.block"
done

flags=""
for flag in "$@"; do flags+=" $(printf '%q' "$flag")"; done
parallel --will-cite --halt now,fail=1 ${parallel_opts[@]+"${parallel_opts[@]}"} \
  "cd $(printf '%q' "$out")/job{} && $(printf '%q' "$coalweave") --seed \$(($seed + {} - 1))$flags \
   < job.block > stdout.txt 2> stderr.txt" ::: $(seq 1 "$jobs")

# The ms form and the statistics table (--ms FILE, --stats FILE) start with header lines that
# the merged file holds once.
ms_file=""
stats_file=""
for ((i = 1; i <= $#; i++)); do
  next=$((i + 1))
  case ${!i} in
    --ms) ms_file=${!next:-} ;;
    --ms=*) ms_file=${!i#--ms=} ;;
    --stats) stats_file=${!next:-} ;;
    --stats=*) stats_file=${!i#--stats=} ;;
  esac
done
ms_file=${ms_file#./}
stats_file=${stats_file#./}

for ((j = 1; j <= jobs; j++)); do
  offset=$(((j - 1) * reps))
  dir=$out/job$j
  while IFS= read -r file; do
    target=""
    # The extension may have several parts (var1.vcf.gz.csi): each split at a dot is tried,
    # the shortest extension first.
    stem=$file
    ext=""
    while [[ -z $target && ${stem##*/} == *.* ]]; do
      ext=${stem##*.}${ext:+.$ext}
      stem=${stem%.*}
      # The longest number that can be a replicate of this job, and whose replicate-1 file is
      # there too.
      for ((r = reps; r >= 1; r--)); do
        if [[ $stem == *"$r" && -e $dir/${stem%"$r"}1.$ext ]]; then
          target=${stem%"$r"}$((offset + r)).$ext
          break
        fi
      done
    done
    mkdir -p "$(dirname "$out/merged/$file")"
    if [ -n "$target" ]; then
      cp "$dir/$file" "$out/merged/$target"
    elif [[ -n $stats_file && $file == "$stats_file" ]]; then
      # One header; the replicate column numbered on.
      awk -F '\t' -v OFS='\t' -v first="$j" -v offset="$offset" \
        'NR == 1 { if (first == 1) print; next } { $1 += offset; print }' \
        "$dir/$file" >> "$out/merged/$file"
    elif [[ -n $ms_file && $file == "$ms_file" ]]; then
      # The two header lines once, counting every replicate of the run.
      awk -v first="$j" -v total="$((jobs * reps))" \
        'NR == 1 { if (first == 1) print $1, $2, total; next }
         NR == 2 { if (first == 1) print; next } { print }' \
        "$dir/$file" >> "$out/merged/$file"
    else
      cat "$dir/$file" >> "$out/merged/$file"
    fi
  done < <(cd "$dir" && find . -type f ! -name job.block | sed 's|^\./||' | sort)
done
echo "$((jobs * reps)) replicates of $jobs jobs merged in $out/merged" >&2
