# Tells whose fault a crash or hang of a host process is, from what gdb says of it (whose-fault.sh
# takes it): "info sharedlibrary", then with "set print frame-info location-and-address" (every
# frame with its address) for a crash the crashing thread's "bt" after a line "=== crashing
# thread", and "thread apply all bt" after a line "=== all threads".
# Which image a frame lies in is told by its address against the libraries' ranges, never by its
# name. Variables: plugin, the file name of the plug-in's shared object; host, the folder of the
# host's own libraries (a frame in no listed library lies in the executable: the host's too).
# Prints one line: "plugin", "host" or "unknown" (no frames), then a tab and a short name of
# what the host did (the functions where it crashed; for a hang, where its main thread waits and
# the functions of its threads that wait for a lock: a named lock call, or glib's unnamed slow path
# on a futex).
#   crash: the plug-in's when a frame of the crashing thread lies in the plug-in.
#   hang:  the plug-in's when a thread has frames of both the plug-in and the host (the host
#          calling into the plug-in, or the plug-in's thread inside the host); the plug-in's own
#          threads waiting in their own code and the host's threads that never entered the
#          plug-in are not.

function hex(a) {
    a = tolower(a); sub(/^0x/, "", a)
    while (length(a) < 16) a = "0" a
    return a
}

# The image an address lies in: "plugin", "host" or "system" (its file name in lib).
function image(a,    i) {
    a = hex(a)
    for (i = 1; i <= libs; i++)
        if (a >= from[i] && a < to[i]) { lib = file[i]; return kind[i] }
    lib = ""
    return "host"
}

function endthread() {
    if (frames > 0 && hasPlugin && hasHost) mixed = 1
    if (thread == 1 && mainAt == "") mainAt = firstHost
    if (frames > 0 && waits && waiter != "" && !(waiter in named)) {
        named[waiter] = 1
        waiting = waiting (waiting == "" ? "" : ", ") waiter
    }
    frames = 0; hasPlugin = 0; hasHost = 0; waits = 0; waiter = ""; firstHost = ""; previous = ""
}

BEGIN { section = "" }

/^0x[0-9a-fA-F]+ +0x[0-9a-fA-F]+ +(Yes|No)/ {
    path = $0
    sub(/^0x[0-9a-fA-F]+ +0x[0-9a-fA-F]+ +(Yes|No)( \(\*\))? +/, "", path)
    libs++
    from[libs] = hex($1); to[libs] = hex($2)
    name = path; sub(/.*\//, "", name)
    file[libs] = name
    kind[libs] = name == plugin ? "plugin" : (index(path, host) == 1 ? "host" : "system")
    next
}

/^=== crashing thread/ { endthread(); section = "crash"; next }
/^=== all threads/     { endthread(); section = "all"; next }
/^Thread [0-9]+ /      { endthread(); thread = $2 + 0; next }

/^#[0-9]+ +0x[0-9a-fA-F]+ in / {
    where = image($2)
    function_name = $0
    sub(/^#[0-9]+ +0x[0-9a-fA-F]+ in /, "", function_name)
    sub(/ \(.*/, "", function_name)

    if (section == "crash") {
        crashFrames++
        if (where == "plugin") crashPlugin = 1
        if (where == "host" && function_name != "??" && function_name != "" && crashNamed < 2) {
            crashName = crashName (crashName == "" ? "" : " < ") function_name
            crashNamed++
        }
    } else if (section == "all") {
        frames++; allFrames++
        if (where == "plugin") hasPlugin = 1
        if (where == "host") {
            hasHost = 1
            if (firstHost == "" && function_name != "??" && function_name != "") firstHost = function_name
            if (waits && waiter == "" && function_name != "??" && function_name != "") waiter = function_name
        }
        if (where == "system" && (function_name ~ /lll_lock|mutex_lock|Mutex::lock|RWLock|rwlock/ || (function_name == "" && lib ~ /^libglib/ && previous == "syscall"))) waits = 1
        previous = function_name
    }
    next
}

END {
    endthread()
    if (fault == "crash") {
        if (crashFrames == 0) print "unknown\tno frames of the crashing thread"
        else print (crashPlugin ? "plugin" : "host") "\t" (crashName == "" ? "?" : crashName)
    } else {
        if (allFrames == 0) print "unknown\tno stacks"
        else print (mixed ? "plugin" : "host") "\t" "main thread in " (mainAt == "" ? "?" : mainAt) \
                   (waiting == "" ? "" : "; waiting for a lock: " waiting)
    }
}
