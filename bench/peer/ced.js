#!/usr/bin/env node
// Prints the set that compact_enc_det (the npm package ced) names for each file, as
// "NAME<tab>PATH": the files are the arguments, or, with none, the lines of stdin.
// ced is given the bytes alone, with no hint of language or system.
'use strict'
const fs = require('fs')
const ced = require('ced')

function names (paths) {
  for (const path of paths) {
    if (path === '') continue
    process.stdout.write(`${ced(fs.readFileSync(path))}\t${path}\n`)
  }
}

if (process.argv.length > 2) {
  names(process.argv.slice(2))
} else {
  names(fs.readFileSync(0, 'utf8').split('\n'))
}
