// Build settings of the page template. Each can be overridden from the environment.
export const PUBLIC_ORIGIN = process.env.ZTV_PUBLIC_ORIGIN || "https://zentrova.app";
export const GA_MEASUREMENT_ID = process.env.ZTV_GA_ID || "G-ZTV4N7Q2K8";
export const SITE_KEY = process.env.ZTV_SITE_KEY || "ztv_5f3c9a1e7b2d4c6a8e0f1b3d";
