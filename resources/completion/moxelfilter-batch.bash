# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# bash completion for moxelfilter-batch. The option names are read from the
# program's own --help, so the list cannot fall behind the program; the values
# are offered where there are few, and the files are pictures and folders.

_moxelfilter_batch()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --format)
            COMPREPLY=($(compgen -W 'png bmp jpg' -- "$cur"))
            return
            ;;
        -o)
            _filedir -d
            return
            ;;
        --files-from)
            _filedir
            return
            ;;
        --distance | --color | --threshold | --levels | --jobs | --max-megapixels | --shard | --quality | \
            -h | --help | --version)
            # A number (or K/N) of the user's choosing, or nothing to follow.
            return
            ;;
    esac
    $split && return

    local word
    for word in "${words[@]:1:cword-1}"; do
        if [[ $word == -- ]]; then
            _filedir '@(avif|bmp|gif|heic|heif|jpg|jpeg|png|ico|pbm|pgm|ppm|tif|tiff|webp|xbm|xpm)'
            return
        fi
    done

    if [[ $cur == -* ]]; then
        # The option items of --help begin with two blanks and a dash.
        local options
        options=$("$1" --help 2>/dev/null | sed -nE 's/^  (-[^ ,]+)(, (-[^ ,]+))?.*/\1 \3/p')
        COMPREPLY=($(compgen -W "$options --" -- "$cur"))
        return
    fi
    _filedir '@(avif|bmp|gif|heic|heif|jpg|jpeg|png|ico|pbm|pgm|ppm|tif|tiff|webp|xbm|xpm)'
} && complete -F _moxelfilter_batch moxelfilter-batch
